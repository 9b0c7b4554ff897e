// The document preview's record: which names preview, and the preview page's address.
#include "tests/support/qstring_printer.h"
#include "viewers/AFDocumentModel.h"

#include <gtest/gtest.h>

// Checks the extension's effect on the document kind and the address built from name, pick code
// and hash. Kind 0 stands for a name that has no preview, and a null address skips the address
// check for that row.
TEST(DocumentModel, NamesDecideTheKindAndThePreviewAddress)
{
    const QString root = QStringLiteral("https://vexo.example");
    // The rows cover the edges: "REPORT.PDF" gives ico=pdf, a name without an extension gives
    // ico=txt, an empty hash leaves "sha1=" in place, and "p&c=1" becomes "p%26c%3D1" so that it
    // cannot split the query.
    struct Case {
        const char *name;
        const char *pickCode;
        const char *sha1;
        int kind;
        const char *address;
    } cases[] = {
        {"report", "pc1", "S1", 0, "https://vexo.example/?ct=preview&ac=location&pickcode=pc1&ico=txt&sha1=S1"},
        {"REPORT.PDF", "pc2", "S2", 1, "https://vexo.example/?ct=preview&ac=location&pickcode=pc2&ico=pdf&sha1=S2"},
        {"notes.txt", "pc3", "", 5, "https://vexo.example/?ct=preview&ac=location&pickcode=pc3&ico=txt&sha1="},
        {"a&b.docx", "p&c=1", "x y", 2,
         "https://vexo.example/?ct=preview&ac=location&pickcode=p%26c%3D1&ico=docx&sha1=x%20y"},
        {"main.go", "pc4", "S4", 0, nullptr},
        {"slides.ODP", "pc5", "S5", 0, nullptr},
        {"query.SQL", "pc6", "S6", 6, nullptr},
        {"page.mhtml", "pc7", "S7", 7, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFFileInfo info;
        info.setName(QString::fromUtf8(c.name));
        info.setPickCode(QString::fromUtf8(c.pickCode));
        const AFDocumentModel model(info);
        EXPECT_EQ(model.documentType, c.kind);
        EXPECT_EQ(AFDocumentModel::isSupportedDocument(info.name()), c.kind != 0);
        // Building the model must not start a load.
        EXPECT_EQ(model.loadState, AFDocumentModel::NotStarted);
        if (c.address) {
            EXPECT_EQ(AFDocumentModel::previewAddress(root, QString::fromUtf8(c.pickCode), info.name(), QString::fromUtf8(c.sha1)),
                      QString::fromUtf8(c.address));
        }
    }
    // Adding or removing a supported extension means updating this number.
    EXPECT_EQ(AFDocumentModel::supportedExtensions().size(), 68);
}
