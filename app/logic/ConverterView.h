// What the converter's window does for the application logic
// (ConverterController): it draws the file table and the buttons, shows the
// panels and the two sheets, opens files with their default programs and
// presents errors. The window implements it; the tests fake it.
//
// Contract:
// - The controller calls these only on the main thread: from its own
//   operations, which the window calls on the main thread, and from the
//   tasks of its MainThreadQueue, which the main thread drains.
// - The table shows controller.rowCount() rows; a cell's value is
//   controller.cellValue(row, column) for the column identifiers "p",
//   "Name", "set" and "Progress". "p" and "set" hold icon file names
//   ("/lock.ico", "/normal.ico", "/unlock.ico", "/aes.ico", "/set.ico") in
//   the application's resources folder, "p" none while the file is being
//   checked. controller.cellDescription tells what a cell means, for a
//   tooltip and for screen readers.
// - A panel or sheet may be answered during the call that shows it or
//   later, by calling the controller operation named below on the main
//   thread. Panels and sheets are modal for the window while shown.
// - None of these may destroy the controller.
#pragma once

#include <string>

enum class ConverterButton { convert, cancel, add, remove, clear };

class ConverterView {
 public:
  virtual ~ConverterView() {}

  // The rows changed (their number or any value): redraw the table.
  virtual void reloadTable() = 0;
  // One cell changed: row index, column identifier.
  virtual void reloadCell(int row, const std::string& column) = 0;
  virtual void setButtonEnabled(ConverterButton button, bool enabled) = 0;

  // An open panel for several PDF files (the file types of kPdfPanelTypes),
  // files only. Answered with ConverterController::filesChosen.
  virtual void askForPdfFiles() = 0;
  // A folder chooser opened in startFolder, accepted with a button that
  // says what follows (never "Save"), folders selectable and files not.
  // Answered with ConverterController::outputFolderChosen.
  virtual void askForOutputFolder(const std::string& startFolder) = 0;
  // Makes row the only selected row and brings it into sight (the row a
  // sheet is about).
  virtual void selectRow(int row) = 0;

  // The password sheet for the PDF at path, both fields empty. Answered
  // with ConverterController::passwordSheetOk or passwordSheetCancel; stays
  // open until closePasswordSheet.
  virtual void showPasswordSheet(const std::string& path) = 0;
  virtual void clearPasswordFields() = 0;
  // The passwords did not open the file: message in the sheet, the entry
  // marked as wrong and the focus back in it; the sheet stays open.
  virtual void passwordRefused(const std::string& message) = 0;
  virtual void closePasswordSheet() = 0;
  // The passwords given are being tried (a large file takes seconds to
  // open): the sheet says so and takes no other OK until passwordRefused
  // or closePasswordSheet. A view that shows nothing for it may leave it.
  virtual void tryingPasswords() {}

  // The page-range sheet showing a file name (the last component of its
  // path), its page count as text and the row's own choice: rangeText as
  // it was typed, "" for the whole document (the whole-document choice on).
  // The range field is editable exactly while the whole-document choice is
  // off. Answered with ConverterController::pageRangeSheetOk or
  // pageRangeSheetCancel; stays open until closePageRangeSheet.
  virtual void showPageRangeSheet(const std::string& fileName, const std::string& pageCount,
                                  const std::string& rangeText) = 0;
  // The range text was refused: message in the sheet, what was typed kept;
  // the sheet stays open.
  virtual void rangeRefused(const std::string& message) = 0;
  virtual void closePageRangeSheet() = 0;

  // Convert found locked rows (count of them): asks once whether to unlock
  // them (one password sheet after another) or to convert the others.
  // Answered with ConverterController::lockedRowsAnswered.
  virtual void askAboutLockedRows(int count) = 0;

  // Opens path with the user's default program for it: "" when it opened,
  // else why not.
  virtual std::string openWithDefaultProgram(const std::string& path) = 0;

  // Tells the user something that needs no answer: message, with detail
  // below it ("" for none). Nothing waits for it.
  virtual void showNotice(const std::string& message, const std::string& detail) = 0;

  // Shows message until the user dismisses it, then calls
  // ConverterController::errorDismissed (during this call or later). A
  // conversion run waits for the dismissal of the errors it presents.
  virtual void presentError(const std::string& message) = 0;
};

// The spellings of the PDF extension that the open panel offers.
extern const char* const kPdfPanelTypes[7];
