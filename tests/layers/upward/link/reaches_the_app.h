#pragma once
// The link reaching into the application: refused, with spaces inside the directive too.
  #  include "app/app_context.h"
