// Entry point of roviveza; the real entry routine lives in the startup library.
int main() { return 0; }
