// The two writers over one page model: writing the RTF document leaves the
// model as the package writer found it.
#include <gtest/gtest.h>

#include "KVPdf/pptx/PptxPackage.h"
#include "PptxTestSupport.h"
#include "ResourceFolder.h"
#include "RtfModelKit.h"
#include "rtf/RtfExport.h"

namespace {

using rtfkit::line;

TEST(RtfThenPackage, PackageAfterExportIsUnchanged) {
  TempFolder folder;
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  p->texts.push_back(line(model, U"left", 50, 100, 250, 112));
  p->texts.push_back(line(model, U"right", 300, 100, 500, 112));
  p->texts.push_back(line(model, U"narrow", 400, 200, 405, 260));
  ASSERT_TRUE(writePptxPackage(model, folder / "before.pptx", applicationDataFolder()));
  model.outputPath = folder / "out.rtf";
  ASSERT_EQ(exportRtf(model), 0);
  ASSERT_TRUE(writePptxPackage(model, folder / "after.pptx", applicationDataFolder()));
  ZipEntries before = readZip(folder / "before.pptx");
  ZipEntries after = readZip(folder / "after.pptx");
  ASSERT_TRUE(before.ok && after.ok);
  EXPECT_EQ(before.names, after.names);
  EXPECT_EQ(before.bytes, after.bytes);
  model.outputPath = folder / "missing/out.rtf";
  EXPECT_EQ(exportRtf(model), -1);
  EXPECT_FALSE(pathExists(folder / "missing"));
}

}  // namespace
