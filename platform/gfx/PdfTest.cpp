#include "gfx/Pdf.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "gfx/PopplerLibrary.h"

namespace gfx {
namespace {

// A file written by hand so that its crop box sits inside a larger media box: a red square at
// (50, 50, 50, 50) in PDF space (y up), a crop box of (50, 50)-(150, 150).
std::vector<uint8_t> croppedPageFile() {
  const std::string content = "1 0 0 rg 50 50 50 50 re f\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /CropBox [50 50 150 150] "
      "/Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return {file.begin(), file.end()};
}

Image renderPage(const PdfDocument& document, Size size) {
  return *ImageRenderer(size, 1).render([&](Context& c) { document.drawPage(0, c); });
}

TEST(PdfTest, APageWrittenThroughCairoReadsBackThroughPoppler) {
  std::vector<uint8_t> bytes = pdfWithPage({40, 20}, [](Context& c) {
    c.setFillColor(Color::kBlue);
    c.fillRect({0, 0, 40, 20});
    c.setFillColor(Color::kRed);
    c.fillRect({0, 0, 10, 10});  // top-left: y runs down on the page as drawn
  });
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");

  auto document = PdfDocument::fromData(bytes);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->pageCount(), 1);
  EXPECT_EQ(document->cropBox(0), Rect(0, 0, 40, 20));
  EXPECT_FALSE(document->cropBox(1));

  Image page = renderPage(*document, {40, 20});
  EXPECT_EQ(page.colorAt(2, 2), Color::kRed);
  EXPECT_EQ(page.colorAt(2, 17), Color::kBlue);
  EXPECT_EQ(page.colorAt(37, 2), Color::kBlue);
}

TEST(PdfTest, PagesAreDrawnFromTheCornerOfTheirCropBox) {
  auto document = PdfDocument::fromData(croppedPageFile());
  ASSERT_TRUE(document);
  EXPECT_EQ(document->cropBox(0), Rect(50, 50, 100, 100));
  Image page = renderPage(*document, {100, 100});
  // The square fills the crop box's lower-left quarter; nothing else is painted.
  EXPECT_EQ(page.colorAt(10, 90), Color::kRed);
  EXPECT_EQ(page.colorAt(45, 55), Color::kRed);
  EXPECT_EQ(page.colorAt(10, 40).alpha(), 0);
  EXPECT_EQ(page.colorAt(60, 90).alpha(), 0);
}

TEST(PdfTest, UnreadableInputGivesNothing) {
  const std::string junk = "%PDF-1.4\nthis is not a document";
  EXPECT_FALSE(PdfDocument::fromData({reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}));
  EXPECT_FALSE(PdfDocument::fromData({}));
  EXPECT_FALSE(PdfDocument::fromFile("/nonexistent/file.pdf"));
  EXPECT_TRUE(pdfWithPage({0, 10}, nullptr).empty());
}

// Without poppler's library nothing is read (writing through Cairo still works), and stderr says
// which library is missing and why.
TEST(PdfTest, WithoutPopplersLibraryNoDocumentIsReadAndStderrSaysWhy) {
  const std::vector<uint8_t> bytes = pdfWithPage({8, 8}, nullptr);
  ASSERT_FALSE(bytes.empty());
  {
    base::ScopedMissingLibraryForTesting missing(popplerLibrary());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(PdfDocument::fromData(bytes));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("a PDF cannot be read: missing-libpoppler-glib.so."), std::string::npos)
        << said;
    EXPECT_NE(said.find("No such file"), std::string::npos) << said;
  }
  EXPECT_TRUE(PdfDocument::fromData(bytes));
}

}  // namespace
}  // namespace gfx
