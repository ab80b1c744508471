// Never run: a program that links one layer whole, so that a call into a layer above it fails
// to link (src/CMakeLists.txt).
int main() { return 0; }
