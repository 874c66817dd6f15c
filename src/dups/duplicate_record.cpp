/*
 * Joins a method, an object and a topic number into one record line and takes such a line apart
 * again, as copies or as views.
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
  const DuplicateFieldViews views = SplitRecordViews(record);
  return DuplicateFields{std::string(views.method), std::string(views.object),
                         std::string(views.topic)};
}

// The views are good only while the bytes behind `record` stay unchanged.
DuplicateFieldViews SplitRecordViews(std::string_view record) {
  return DuplicateFieldViews{NthWordView(1, record, '~'), NthWordView(2, record, '~'),
                             NthWordView(3, record, '~')};
}
