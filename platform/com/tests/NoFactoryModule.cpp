// A shared library that a registry names as a server but that carries no
// factory export.
extern "C" __attribute__((visibility("default"))) int ZtxComNoFactoryHere() {
    return 1;
}
