/* The smallest program: the floor for process start-up. */
int main(void) { return 0; }
