// The layer above: it may call down.
int layer_low_value();
int layer_high_value() { return 41; }
int layer_high_total() { return layer_low_value() + layer_high_value(); }
