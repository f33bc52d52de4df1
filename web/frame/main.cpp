// Program entry: replaced by the dispatcher.
int main() { return 0; }
