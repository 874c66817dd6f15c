/*
 * Joins the fields with tildes and takes them apart again; the round trip holds only while method
 * and object are non-empty and contain no tilde.
 */
#include "dups/duplicate_record.h"

#include "kit/text/text.h"

std::string FormatDuplicateRecord(std::string_view method, std::string_view object,
                                  uint16_t topic_number) {
  std::string record = UpperText(method);
  record += '~';
  record += UpperText(object);
  record += '~';
  record += FormatNumber(topic_number);
  return record;
}

DuplicateFields SplitRecord(std::string_view record) {
  return DuplicateFields{NthWord(1, record, "~"), NthWord(2, record, "~"), NthWord(3, record, "~")};
}
