// Inheritance: laying one design system over another. Every design system but the one named
// default is laid over the default one, unless its last `inherits` key says none, so that the
// model's queries and the catalog work on one flat list of rows in which the child's definitions
// come right after the parent's and therefore win. The child can take inherited things away with
// `unset` paths.
//
//   DesignSystem layered = brand.inherit(base);   // declared in doc/ds/model.h
//   Catalog cat = layered.catalog();
//
// `unset` paths, each tried against the parent's rows by the first rule that applies:
//   active, hide, pin        every row of that statement
//   *.dark, *.dark|compact   that mode branch in every token
//   theme.dark               every branch that involves the mode value, combinations included
//   color.bg.dark            one branch of one moded token ($default names its default branch)
//   color.bg                 the whole token, its $type included
//   typography.body.color    one field of a record token
// A path that removes nothing adds the warning "unset { <path> }: matches nothing the parent
// defines" at its statement's line.
#pragma once

#include <string_view>

#include "doc/ds/model.h"
#include "doc/ds/value.h"

namespace pelm::doc::ds::merge {

// Removes the field a dotted path names from a record value: the first field whose key is the
// whole path, else, for each field named by the part before the first ".", in order, the rest of
// the path inside its value. True when a field was removed.
//   remove_field(body, "fontSize")        // { fontSize: 16, lineHeight: 1.5 } -> { lineHeight: 1.5
//   } remove_field(theme, "card.shadow")    // nested records
bool remove_field(Value& value, std::string_view path);

}  // namespace pelm::doc::ds::merge
