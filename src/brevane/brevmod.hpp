#pragma once
// Polymorphic base of every plug-in object the framework creates.

namespace vesk {
namespace brevane {

class brevmod {
public:
    virtual ~brevmod();
};

}  // namespace brevane
}  // namespace vesk
