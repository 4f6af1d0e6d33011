#pragma once
// The failure raised in Python as corvane.Error (a subclass of OSError),
// carrying the library's reason for it.
#include <stdexcept>
#include <string>

namespace vesk {
namespace corvane {
namespace python {

class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The errno whose text the reason gives ("cannot create 'x': Permission
// denied" is EACCES), the longest one when several fit; 0 for none.
int errno_of(const std::string& reason);

// The reason text, or the fallback when the library recorded none.
inline std::string reason_or(const std::string& reason, const std::string& fallback) {
    return reason.empty() ? fallback : reason;
}

// What failed, followed by the library's reason when it recorded one.
inline std::string with_reason(const std::string& what, const std::string& reason) {
    return reason.empty() ? what : what + ": " + reason;
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
