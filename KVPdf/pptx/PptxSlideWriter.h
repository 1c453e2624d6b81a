// Slides of the presentation: one slide part and one relationships part per
// page of the model, with the page's pictures copied into the media folder.
// A slide holds, back to front, the pictures, the freeform paths, the tables
// and the text boxes; the page's URI links become hyperlink relationships.
#pragma once

#include <string>

#include "KVPdf/pptx/PptxTextBox.h"

class KVPdf;
class KVPdfImage;
class KVPdfPage;

// `<Relationship Id="imgId<k>" ... Target="../media/<mediaName>"/>`.
std::string imageRelationshipXml(const std::string& mediaName, int k);
// The <p:pic> of picture number k, with the given shape id.
std::string pictureShapeXml(int k, const KVPdfImage& picture, int shapeId);
// The distinct URIs of the page's URI links (kind 3) that may be clickable
// (isClickableLinkTarget), in the order of their first appearance; the text
// of any other link stays plain.
SlideUriList slideUriList(const KVPdfPage& page);

// The slide part and its relationships part of one page. Pictures are
// numbered on from pictureNumber and copied into mediaFolder (ending with
// "/"); a picture without area, or whose file is missing or is not a PNG or
// JPEG file, is left out with a message. False when a picture cannot be
// copied.
bool buildSlideParts(const KVPdfPage& page, const std::string& mediaFolder, int& pictureNumber,
                     std::string& slideXml, std::string& relationshipsXml);

// Writes "slide<S>.xml" into slidesFolder and "slide<S>.xml.rels" into its
// "_rels" folder for every page. False, with a message, when that folder is
// missing or a part or picture cannot be written.
bool writeSlides(const std::string& slidesFolder, const std::string& mediaFolder,
                 const KVPdf& model);

// The largest slide side the format takes, 56 inches, in points.
const double kMaxSlidePoints = 56 * 72;

// Scales every page larger than a slide can be down to kMaxSlidePoints
// (scalePage), so its content stays on the capped slide.
void fitPagesToSlides(KVPdf& model);
