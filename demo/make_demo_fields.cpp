// make-demo-fields FOLDER: writes the demo field backgrounds into FOLDER.
#include "demo_fields.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make-demo-fields FOLDER\n";
        return 2;
    }
    try {
        WriteDemoFields(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "make-demo-fields: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
