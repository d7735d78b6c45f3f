// Compiled by the CompileChecks tests, not linked. Without a macro it shows
// the accepted ways to handle a Result and must compile warning-free; each
// macro adds one mistake the compiler must refuse.

#include <utility>

#include "core/error.hpp"

namespace qt::core {

Status step();
Result<int> number();

Status accepted_forms() {
  TRY(step());
  int a = TRY(number());
  auto r = number();
  int b = TRY(std::move(r));
  (void)step();  // the checks' stand-in for an error that is of no interest
#if defined(DROP_STATUS)
  step();
#elif defined(TRY_NAMED_RESULT)
  auto named = number();
  int c = TRY(named);
  (void)c;
#endif
  if (a + b < 0) return fail(AppError::io("negative"));
  return {};
}

}  // namespace qt::core
