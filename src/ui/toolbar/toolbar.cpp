#include "ui/toolbar/toolbar.hpp"

