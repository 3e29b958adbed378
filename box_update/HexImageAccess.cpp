// The dialog's own image: the chosen file read into its flash image and page
// flags.
#include "app/VXDlg.h"

namespace stelvane {

bool CVXDlg::ReadHexImage() { return stelvane::ReadHexImage(m_strHexFilePath, m_flashImage, m_pageUsed); }

std::uint8_t CVXDlg::LastUsedPage() { return stelvane::LastUsedPage(m_pageUsed); }

ImageInfo CVXDlg::ReadImageInfo(std::uint8_t page) { return stelvane::ReadImageInfo(m_flashImage, page); }

}  // namespace stelvane
