#include "doctor/report.h"

void printReport(const std::vector<Check>& checks, FILE* out) {
  int failed = 0, warned = 0;
  const Check* firstFailure = nullptr;
  for (const Check& check : checks) {
    fprintf(out, "%-4s  %s: %s\n", statusWord(check.status), check.name.c_str(), check.summary.c_str());
    for (const std::string& detail : check.details) fprintf(out, "        %s\n", detail.c_str());
    if (check.status == Status::Fail && firstFailure == nullptr) firstFailure = &check;
    failed += check.status == Status::Fail;
    warned += check.status == Status::Warn;
  }
  if (firstFailure != nullptr)
    fprintf(out, "verdict: FAIL, %d of %d checks failed; first, %s: %s\n", failed, static_cast<int>(checks.size()),
            firstFailure->name.c_str(), firstFailure->summary.c_str());
  else if (warned > 0)
    fprintf(out, "verdict: ok, with %d warning%s\n", warned, warned == 1 ? "" : "s");
  else
    fprintf(out, "verdict: ok\n");
}

int verdictCode(const std::vector<Check>& checks) {
  for (const Check& check : checks)
    if (check.status == Status::Fail) return 1;
  return 0;
}
