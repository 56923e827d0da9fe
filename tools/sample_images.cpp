// Writes a pair of synthetic star-field images into a folder.
int main() { return 0; }
