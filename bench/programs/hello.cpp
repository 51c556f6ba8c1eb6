// The floor of any C++ program's start: hello world through the standard streams.
#include <iostream>

int main() { std::cout << "hello, world\n"; }
