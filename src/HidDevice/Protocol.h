#pragma once

#include <array>
#include <cstdint>

namespace qz4 {

// The card speaks in fixed 40-byte frames: byte 0 the command code, byte 3 the
// acknowledgement flag of a reply, byte 39 a check byte over bytes 0..38.
inline constexpr int kFrameLength = 40;

struct DeviceFrame {
  std::uint8_t bytes[kFrameLength] = {};
};

// Command codes; a reply carries the request's code + 1.
inline constexpr std::uint8_t CMD_REMOTE_SWITCH = 0x32;
inline constexpr std::uint8_t CMD_DOWNLOAD_BEGIN = 0x92;
inline constexpr std::uint8_t CMD_DOWNLOAD_DATA = 0x94;
inline constexpr std::uint8_t kReplyFlag = 0xFF;

// Tries and wait per try of each command.
inline constexpr std::uint32_t kBeginTries = 3;
inline constexpr std::uint32_t kBeginWaitMs = 10000;
inline constexpr std::uint32_t kDataTries = 3;
inline constexpr std::uint32_t kDataWaitMs = 100;
inline constexpr std::uint32_t kRemoteSwitchTries = 5;
inline constexpr std::uint32_t kRemoteSwitchWaitMs = 100;

// Check byte table: linear over XOR, built from its entries at the powers of two.
extern const std::array<std::uint8_t, 256> FrameCheckTable;

// Check byte over the first `count` bytes of `data`.
std::uint8_t ComputeCheckByte(const std::uint8_t* data, int count);

// Optional frame scrambler. Both operations change a frame in place from byte 4 on.
class ICommEncrypt {
 public:
  virtual ~ICommEncrypt() = default;
  virtual void Encrypt(std::uint8_t* frame) = 0;
  virtual void Decrypt(std::uint8_t* frame) = 0;
};

class ICommDeviceMgmt;

class ICommProtocol {
 public:
  virtual ~ICommProtocol() = default;
  virtual bool CheckReply(const std::uint8_t* reply, std::int32_t expectedCode) = 0;
  virtual std::uint8_t FillCheckByte(std::uint8_t* frame) = 0;
  virtual void EncryptFrame(std::uint8_t* frame) = 0;
  virtual void DecryptFrame(std::uint8_t* frame) = 0;
  // A frame that answers no pending request. Called on the receive thread.
  virtual void OnDeviceFrame(const std::uint8_t* frame) = 0;
  virtual void AttachManager(ICommDeviceMgmt* manager) = 0;
  virtual std::int32_t DetachManager() = 0;
  virtual std::int32_t GetFrameLength() = 0;
};

// The frame rules shared by every protocol object; the application completes it.
class CProtocol : public ICommProtocol {
 public:
  explicit CProtocol(ICommEncrypt* scrambler = nullptr) : m_scrambler(scrambler) {}

  bool CheckReply(const std::uint8_t* reply, std::int32_t expectedCode) override;
  std::uint8_t FillCheckByte(std::uint8_t* frame) override;
  void EncryptFrame(std::uint8_t* frame) override;
  void DecryptFrame(std::uint8_t* frame) override;
  std::int32_t GetFrameLength() override { return m_frameLength; }

 private:
  std::int32_t m_frameLength = kFrameLength;
  ICommEncrypt* m_scrambler;  // not owned; null when frames travel as built
};

}  // namespace qz4
