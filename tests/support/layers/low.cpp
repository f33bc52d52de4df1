// A lower layer that calls up into the layer above it (the fault the
// layer check must report).
int layer_high_value();
int layer_low_value() { return layer_high_value() + 1; }
