// Prints one ".name" for every picture format the Qt found here can read,
// separated by spaces. Run while configuring, to route those extensions to
// the qtpix module.
#include <QByteArray>
#include <QImageReader>

#include <cstdio>

int main() {
    const char* separator = "";
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        std::printf("%s.%s", separator, format.toLower().constData());
        separator = " ";
    }
    std::printf("\n");
    return 0;
}
