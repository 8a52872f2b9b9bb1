/*
 * Checks how system errors become file exceptions: OsErrorToException sorts errno values into
 * causes, and AfxThrowFileException throws a CFileException that carries cause, error and file
 * name and can be caught as a plain CException.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "vld/fwexcept.h"

namespace {

TEST(FileException, SystemErrorsMapToCauses) {
    struct Case {
        LONG os;
        int cause;
    } cases[] = {
        {0, CFileException::none},
        {ENOENT, CFileException::fileNotFound},
        {ENOTDIR, CFileException::badPath},
        {EACCES, CFileException::accessDenied},
        {EISDIR, CFileException::accessDenied},
        {EMFILE, CFileException::tooManyOpenFiles},
        {ENOSPC, CFileException::diskFull},
        {EIO, CFileException::hardIO},
        {EINVAL, CFileException::genericException},
    };
    for (const Case& c : cases) EXPECT_EQ(CFileException::OsErrorToException(c.os), c.cause) << c.os;
}

TEST(FileException, ThrownWithCauseErrorAndNameAndCaughtAsException) {
    try {
        AfxThrowFileException(CFileException::fileNotFound, ENOENT, "missing.sym");
        // Reached only if the call above returned instead of throwing.
        FAIL();
    } catch (const CException& e) {
        const auto* f = dynamic_cast<const CFileException*>(&e);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->m_cause, CFileException::fileNotFound);
        EXPECT_EQ(f->m_lOsError, ENOENT);
        EXPECT_STREQ(f->m_strFileName.GetString(), "missing.sym");
        // Too small for the message on purpose: seven characters and the terminator fit, and
        // GetErrorMessage still reports success.
        char text[8];
        ASSERT_TRUE(e.GetErrorMessage(text, sizeof text));
        EXPECT_EQ(std::strlen(text), sizeof text - 1);  // cut to the buffer
    }
}

}  // namespace
