/*
 * Uses the function tables as an outside caller would: looks them up by name, constructs instances
 * in local memory, calls through the pointers and destructs. The tests pin down which error code
 * wins when several arguments are bad. They also close two loops, a vzud box serialized and read
 * back, and an MP4 file made through the Writer table and parsed through the Serde table.
 */
#include "comp/zu/mp4/api.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "comp/zu/synchro/testing/sample_metadata.h"
#include "core/io/testing/temp_dir.h"

namespace vimo::zu::mp4 {
namespace comp_zu_mp4_api_test {

TEST(Mp4Api, TablesAreFoundByNameAndVersion) {
  static constexpr std::array<api::Getter, 4> kGetters{
      &api::header_of<&vimo_zu_mp4_v1_api_Writer_get>, &api::header_of<&vimo_zu_mp4_v1_api_Aligner_get>,
      &api::header_of<&vimo_zu_mp4_v1_api_Serde_get>, &api::header_of<&vimo_zu_mp4_v1_api_HDMI_get>};
  // Joins the four headers into one list, and the lookups below start from its head.
  const vimo_api_Descriptor_t* head = api::link(kGetters);
  const std::pair<const char*, const void*> cases[] = {{"Writer", vimo_zu_mp4_v1_api_Writer_get()},
                                                       {"Aligner", vimo_zu_mp4_v1_api_Aligner_get()},
                                                       {"Serde", vimo_zu_mp4_v1_api_Serde_get()},
                                                       {"HDMI", vimo_zu_mp4_v1_api_HDMI_get()}};
  for (const auto& [name, table] : cases) {
    const vimo_api_Descriptor_t* found = nullptr;
    ASSERT_EQ(vimo_api_find(&found, &head, "vimo_zu_mp4", name, 1, 0, 8, VIMO_API_BETA_RELEASE, api::git_hash()),
              VIMO_RC_OK)
        << name;
    // The addresses can be equal because the header is the first member of each table, so a
    // pointer to the header is also a pointer to the table.
    EXPECT_EQ(static_cast<const void*>(found), table) << name;
  }
}

TEST(Mp4Api, ArgumentChecksComeInOrder) {
  const auto* serde = vimo_zu_mp4_v1_api_Serde_get();
  testing::SampleMetadata sample;
  uint64_t size = 0;
  EXPECT_EQ(serde->serialized_size(nullptr, &sample.metadata.vzud_box), VIMO_RC_NULLPTR);
  EXPECT_EQ(serde->serialized_size(&size, nullptr), VIMO_RC_NULLPTR);
  ASSERT_EQ(serde->serialized_size(&size, &sample.metadata.vzud_box), VIMO_RC_OK);
  // One byte less than the reported size must be refused and exactly that size accepted, which
  // shows that the size is neither too small nor padded.
  std::vector<uint8_t> bytes(size - 1);
  vimo_binary_Buffer_t small{bytes.size(), bytes.data()};
  EXPECT_EQ(serde->serialize(&small, &sample.metadata.vzud_box), VIMO_RC_BUFFER_TOO_SMALL);
  bytes.resize(size);
  vimo_binary_Buffer_t buffer{bytes.size(), bytes.data()};
  ASSERT_EQ(serde->serialize(&buffer, &sample.metadata.vzud_box), VIMO_RC_OK);

  std::vector<uint8_t> memory(serde->header.instance_size(nullptr));
  void* instance = serde->header.construct(memory.data(), nullptr);
  ASSERT_NE(instance, nullptr);
  VzudBox out{};
  const vimo_binary_Buffer_const_t in{bytes.size(), bytes.data()};
  // All three pointers are null, and the code for the instance has to win.
  EXPECT_EQ(serde->deserialize(nullptr, nullptr, nullptr), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(serde->deserialize(instance, &out, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(serde->deserialize(instance, nullptr, &in), VIMO_RC_NULLPTR);
  ASSERT_EQ(serde->deserialize(instance, &out, &in), VIMO_RC_OK);
  EXPECT_EQ(out.block.beds.count, 2u);
  vimo_zu_mp4_v1_serde_Mp4Info_t info{};
  EXPECT_EQ(serde->read_file(nullptr, &info, "x"), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(serde->read_file(instance, nullptr, "x"), VIMO_RC_NULLPTR);
  EXPECT_EQ(serde->read_file(instance, &info, nullptr), VIMO_RC_NULLPTR);
  ::testing::internal::CaptureStderr();
  // A file that cannot be opened gives the general error code and one line on stderr. The capture
  // lets the test compare that line and keeps it out of the test log.
  EXPECT_EQ(serde->read_file(instance, &info, "/nonexistent/file.mp4"), VIMO_RC_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: could not open file '/nonexistent/file.mp4' for reading\n");
  serde->header.destruct(instance);

  const auto* aligner = vimo_zu_mp4_v1_api_Aligner_get();
  // This variable is the aligner's whole instance memory, so Aligner must not outgrow 4 bytes. It
  // starts at 99 so that the 0 expected below proves that construction wrote to it.
  uint32_t period = 99;
  void* a = aligner->header.construct(&period, nullptr);
  EXPECT_EQ(period, 0u);
  int32_t duration = 2017;
  // The failed call must leave duration at 2017, since the successful align further down starts
  // from it.
  EXPECT_EQ(aligner->align(a, &duration), VIMO_ZU_V1_MP4_RC_NO_STREAMS_ADDED);
  EXPECT_EQ(aligner->add_stream(nullptr, 1024, 48000), VIMO_RC_INVALID_INSTANCE);
  ASSERT_EQ(aligner->add_stream(a, 1024, 48000), VIMO_RC_OK);
  EXPECT_EQ(aligner->align(nullptr, &duration), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(aligner->align(a, nullptr), VIMO_RC_INVALID_ARGUMENT);
  ASSERT_EQ(aligner->align(a, &duration), VIMO_RC_OK);
  // At 48000 Hz a block of 1024 samples lasts 21.33 ms, and three blocks are the first whole
  // number of milliseconds, 64. 2017 lies between 31 x 64 = 1984 and 32 x 64 = 2048.
  EXPECT_EQ(duration, 2048);

  const auto* hdmi = vimo_zu_mp4_v1_api_HDMI_get();
  EXPECT_EQ(hdmi->header.instance_size(nullptr), 1u);
  // Starts from a value other than the expected one, so 63, the six lowest bits, must come from
  // the call.
  uint32_t layout = 5;
  EXPECT_EQ(hdmi->get_hdmi_output_layout(nullptr, 48000, 0, &sample.metadata.vzud_box), VIMO_RC_NULLPTR);
  EXPECT_EQ(hdmi->get_hdmi_output_layout(&layout, 48000, 0, nullptr), VIMO_RC_NULLPTR);
  ASSERT_EQ(hdmi->get_hdmi_output_layout(&layout, 48000, 0, &sample.metadata.vzud_box), VIMO_RC_OK);
  EXPECT_EQ(layout, 63u);
}

TEST(Mp4Api, WriterValidatesWithoutTouchingFilesAndWrites) {
  vimo::testing::TempDir dir;
  testing::SampleMetadata sample;
  const auto* table = vimo_zu_mp4_v1_api_Writer_get();
  // The directory "sub" does not exist yet, which lets the test see whether validation touches the
  // disk.
  const std::string path = dir / "sub/out.mp4";
  vimo_zu_mp4_v1_writer_parameter_Static_t parameters{};
  parameters.output_mode = 2;
  parameters.output_path = path.c_str();
  parameters.synchro = sample.metadata;
  EXPECT_EQ(table->validate(nullptr), VIMO_RC_NULLPTR);
  // The same parameters go through four modes: 2 lacks its content length, 7 is no mode, 3 lacks
  // its fragment duration, and 1 needs neither option.
  EXPECT_EQ(table->validate(&parameters), VIMO_ZU_V1_MP4_RC_CONTENT_LENGTH_MISSING);
  parameters.output_mode = 7;
  EXPECT_EQ(table->validate(&parameters), VIMO_ZU_V1_MP4_RC_INVALID_OUTPUT_MODE);
  parameters.output_mode = 3;
  EXPECT_EQ(table->validate(&parameters), VIMO_ZU_V1_MP4_RC_MAXIMUM_FRAGMENT_DURATION_MISSING);
  parameters.output_mode = 1;
  EXPECT_EQ(table->validate(&parameters), VIMO_RC_OK);
  // Four validations, one of them successful, have created nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));

  std::vector<uint8_t> memory(table->header.instance_size(&parameters));
  void* instance = table->header.construct(memory.data(), &parameters);
  ASSERT_NE(instance, nullptr);
  const std::vector<uint8_t> block(100, 3);
  EXPECT_EQ(table->write(nullptr, {block.size(), block.data()}, 1024), VIMO_RC_INVALID_INSTANCE);
  ASSERT_EQ(table->write(instance, {block.size(), block.data()}, 1024), VIMO_RC_OK);
  // The refused callback must not disturb the writer, which still has to finish the file.
  EXPECT_EQ(table->set_file_written_callback(instance, nullptr, nullptr), VIMO_RC_NULLPTR);
  ASSERT_EQ(table->finish(instance), VIMO_RC_OK);
  table->header.destruct(instance);

  const auto* serde = vimo_zu_mp4_v1_api_Serde_get();
  std::vector<uint8_t> serde_memory(serde->header.instance_size(nullptr));
  void* s = serde->header.construct(serde_memory.data(), nullptr);
  vimo_zu_mp4_v1_serde_Mp4Info_t info{};
  // The file is read after the writer is finished and destructed. The single write of 100 bytes
  // comes back as one track with one sample of 100 bytes.
  ASSERT_EQ(serde->read_file(s, &info, path.c_str()), VIMO_RC_OK);
  ASSERT_EQ(info.track_count, 1u);
  ASSERT_EQ(info.tracks[0].sample_count, 1u);
  EXPECT_EQ(info.tracks[0].samples[0].size, 100u);
  serde->header.destruct(s);
}

}  // namespace comp_zu_mp4_api_test
}  // namespace vimo::zu::mp4
