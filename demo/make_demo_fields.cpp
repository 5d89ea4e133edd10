// make-demo-fields FOLDER: writes the demo field backgrounds into FOLDER, loose and packed in
// the game's archives, with their scenes and the maplist.
#include "demo_archive.h"
#include "demo_fields.h"
#include "demo_scenes.h"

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
        WriteDemoFiles(argv[1], MakeDemoScenes());
        WriteDemoFiles(argv[1], MakeDemoArchives());
    } catch (const std::exception& e) {
        std::cerr << "make-demo-fields: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
