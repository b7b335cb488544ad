#include "base_script.h"

#include <gtest/gtest.h>
