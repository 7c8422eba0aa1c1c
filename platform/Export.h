// LUMIVANE_API marks the classes, functions and variables that make up the
// library's interface.
//
// The library is compiled with hidden visibility, so a shared liblumivane
// passes on only the names marked here (cmake/lumivane.map then keeps those
// of namespace lumivane); kernels, pipelines and the zlib plumbing stay
// inside it. A marked class passes on all of its members, its vtable and its
// type information, which a program needs to catch its errors by type, to
// derive from its classes and to compare their type. In a static library and
// in the programs using either kind the mark changes nothing.
#pragma once

#define LUMIVANE_API __attribute__((visibility("default")))
