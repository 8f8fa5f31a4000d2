#pragma once
// Small document lists for the document list's rule tests.
#include <initializer_list>
#include <string>
#include <vector>

#include "client/library/VersionedDocumentList.h"

namespace document_list_test {

struct Version {
  int number;
  std::string checkedOutTo = "";
  int size = 0;
  std::string date = "20040101120000";
};

// A document of `name` whose versions are given in list order.
inline VersionedDocument Document(const std::string& name, std::initializer_list<Version> versions, int selected = -1) {
  VersionedDocument document;
  for (const Version& v : versions) {
    DocumentVersionEntry entry;
    entry.SetName(name);
    entry.SetIndexName(name + "_" + std::to_string(v.number));
    entry.SetVersion(v.number);
    entry.SetCheckedOutTo(v.checkedOutTo);
    entry.SetFileSize(v.size);
    DateTime date;
    date.Parse(v.date);
    entry.SetVersionDate(date);
    document.AddVersion(entry);
  }
  document.SetSelectedIndex(selected);
  return document;
}

inline VersionedDocumentList List(std::initializer_list<VersionedDocument> documents) {
  VersionedDocumentList list;
  list.SetProjectName("Drawings");
  list.SetProjectIndexName("P_1");
  for (const VersionedDocument& document : documents) list.Add(document);
  return list;
}

// A list file's text whole and as a crash may leave it: `read` tells whether the
// form is to read as a list.
struct FileForm {
  std::string what;
  std::string content;
  bool read;
};
// `whole` itself, empty, and cut at every place in its last line; `cuts` adds forms of the caller's.
inline std::vector<FileForm> WholeAndCutForms(const std::string& whole, std::initializer_list<FileForm> cuts) {
  std::vector<FileForm> forms{{"whole", whole, true}, {"empty", "", false}};
  const std::size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
  for (std::size_t end = lastLine + 1; end < whole.size(); ++end) {
    forms.push_back({"cut at " + std::to_string(end) + " of the last line", whole.substr(0, end), false});
  }
  forms.insert(forms.end(), cuts);
  return forms;
}

}  // namespace document_list_test
