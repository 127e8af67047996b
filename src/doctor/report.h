#pragma once
#include <cstdio>
#include <vector>

#include "diagnosis/diagnosis.h"

// The doctor's report in words: one line per check (its status, name and what was found),
// its details indented below it, then the verdict line.
void printReport(const std::vector<Check>& checks, FILE* out);

// The same report as one JSON object: {"checks": [{"name", "status", "summary",
// "details", "figures"}...], "verdict": {"status", "failed", "warnings", "exit_code"}}.
void printJsonReport(const std::vector<Check>& checks, FILE* out);

// 0 when no check failed, 1 when one did.
int verdictCode(const std::vector<Check>& checks);
