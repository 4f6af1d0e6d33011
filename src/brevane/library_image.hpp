#pragma once
// A look at a module's library file before the loader maps it. The loader
// maps each loadable segment by the sizes the file's headers give, so a
// library cut short (a copy interrupted, a full disk) makes it map pages past
// the end of the file and the process dies of SIGBUS on first touch.
#include <string>

namespace vesk {
namespace brevane {

// False, with the reason, when path is not a regular file or is an ELF file
// of this machine's class built for another machine, or whose header, program
// headers or loadable segments reach past its end. Files that are not ELF of this class are left to the
// loader, which refuses them safely with its own text, and so is a file that
// cannot be opened at all.
bool library_image_complete(const std::string& path, std::string& reason);

// False, with the reason, when path is an ELF file of this machine's class
// that does not export brevmod_abi holding version, looked up in its dynamic
// symbol table as the loader would find it. A library that is not one of ours
// is refused so before it is opened: opening runs its constructors. Files that
// are not ELF of this class are left to the loader, as above.
bool library_exports_abi(const std::string& path, int version, std::string& reason);

}  // namespace brevane
}  // namespace vesk
