// SPDX-License-Identifier: MIT
// A part of Form1 looked up by its name (Timer1, Timer3, Label1, Memo1), as the tests see it from outside.
#pragma once

#include "hosts/qt/form1.h"

template <class T> T* Part(qel::TForm1& form, const char* name) {
    T* part = form.findChild<T*>(QString::fromLatin1(name));
    if (!part) qFatal("Form1 has no %s", name);
    return part;
}
