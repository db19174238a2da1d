// tb-icon-png SIZE OUT.png: the program's icon at SIZE x SIZE pixels, drawn by the code that
// draws the window's icon, for the icon theme folders of an installation.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ProgramIcon.h"
#include "platform/Png.h"

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "usage: tb-icon-png SIZE OUT.png   (SIZE 8..1024)\n");
        return 2;
    }
    CPngImage image;
    image.width = image.height = size;
    image.rgba = DrawProgramIcon(size);
    std::string error;
    if (!WritePngRgba(argv[2], image, &error)) {
        std::fprintf(stderr, "tb-icon-png: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
