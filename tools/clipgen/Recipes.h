#pragma once

#include <span>

#include "Voices.h"

namespace qz4::clipgen {

// How a clip's file is laid out around its samples. Players meet every form.
enum class Form {
  Canonical,  // the 44-byte header
  Fmt18,      // an 18-byte "fmt " chunk (extra size 0)
  List,       // a "LIST" chunk after "data"
  Fmt18List,  // both
};

struct Recipe {
  const char* key;  // resource key, lower-case as the catalogue spells it
  double seconds;
  Render render;
  P p;
  Form form = Form::Canonical;
};

std::span<const Recipe> Recipes();

}  // namespace qz4::clipgen
