/*
 * Gives each test its own folder and session. The session starts from the folder's ini file, so
 * the folder is built first, and it is deleted only after the session has ended.
 */
#pragma once
// A data folder in a temporary directory with a running session over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = parvane::os::createTempFolder("nsfdata");
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(root_);
    // Kept in a named string because argv points into its buffer during the call.
    std::string arg = "=" + data_->iniPath();
    char* argv[] = {const_cast<char*>("test"), arg.data()};
    ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  }
  void TearDown() override {
    NotesTerm();
    std::filesystem::remove_all(root_);
  }
  parvane::notesapi::fixture::DataFolder& data() { return *data_; }

  std::string root_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
};
