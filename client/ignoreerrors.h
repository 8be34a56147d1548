#pragma once

#include "dberror.h"

#include <exception>
#include <utility>

// Runs a cleanup step whose failure does not matter (hiding a window, switching
// a timer, closing a server object). The program's end is not an error and
// passes through.
template <typename Step> void ignoreErrors(Step&& step)
{
    try {
        std::forward<Step>(step)();
    } catch (const DbError&) {
    } catch (const std::exception&) {
    }
}
