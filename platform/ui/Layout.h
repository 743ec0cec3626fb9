// Window layouts: the text that describes a form and its components, and
// the tree it is read into. A layout is UTF-8, one statement a line:
//   <Class> <Name>        opens an object      end   closes it
//   <Property> = <value>  value: 12, -3, "text", identifier, [a, b], []
// "#" starts a comment line. Any error raises Exception naming the line.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "Classes.h"

struct TLayoutObject {
    String className;
    String name;
    std::vector<std::pair<String, TPropertyValue>> properties;  // in layout order
    std::vector<TLayoutObject> children;
    int line = 0;  // where the object opens
};

// The layout's one root object.
TLayoutObject ParseLayout(std::string_view utf8);
