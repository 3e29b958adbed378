// check FILE: what the update would say about a file, without a device.
#include "cli/Commands.h"
#include "session/FileCheck.h"

namespace stelvane::cli {

using session::CheckFile;
using session::FileKind;
using session::FileReport;
using session::KindByName;
using session::KindName;

Status RunCheck(const Options& options, Console& console) {
  const FileKind kind = KindByName(options.file);
  // The kind decides every line that follows, and a misnamed file is the
  // likeliest surprise.
  console.Result(std::string("kind: ") + KindName(kind));
  const FileReport report = CheckFile(options.file, kind);
  for (const std::string& fact : report.facts) console.Result(fact);
  for (const std::string& warning : report.warnings) console.Message("warning", warning);
  if (report.refusal.empty()) return Status::Ok;
  console.Error(report.refusal);
  return Status::Failed;
}

}  // namespace stelvane::cli
