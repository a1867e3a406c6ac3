// Nothing to run: the program exists so that the linker resolves every object of one layer.
int main() {
    return 0;
}
