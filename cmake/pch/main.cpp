// The program that carries the precompiled headers of the test programs (cmake/pch.cmake).
int main() {
    return 0;
}
