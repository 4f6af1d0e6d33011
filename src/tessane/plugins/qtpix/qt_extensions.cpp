// Prints one ".name" for every picture format the Qt found here can read
// (no argument) or write (argument "write"), separated by spaces. Run while
// configuring, to route those extensions to the qtpix module.
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool writing = argc > 1 && std::strcmp(argv[1], "write") == 0;
    const char* separator = "";
    for (const QByteArray& format :
         writing ? QImageWriter::supportedImageFormats() : QImageReader::supportedImageFormats()) {
        std::printf("%s.%s", separator, format.toLower().constData());
        separator = " ";
    }
    std::printf("\n");
    return 0;
}
