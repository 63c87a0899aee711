// The fast forms of a routine, each compared where the processor has it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace kelto {

// Runs `check` on each form that the processor has, with the form's name in the trace of any
// failure; a form it lacks (null) is named as not compared.
template <class Form, class Check>
void CheckEachFastForm(std::initializer_list<std::pair<const char*, Form>> forms, Check&& check) {
  for (const auto& [name, form] : forms) {
    SCOPED_TRACE(name);
    if (!form) {
      std::printf("no %s here: not compared\n", name);
      continue;
    }
    check(form);
  }
}

}  // namespace kelto
