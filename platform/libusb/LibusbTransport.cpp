#include "platform/libusb/LibusbTransport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <tuple>

#include "link/BoxIdentity.h"
#include "platform/libusb/DriverPortUse.h"
#include "platform/libusb/LibusbOwners.h"

namespace stelvane::usb {

namespace {

constexpr int kInterface = 0;
constexpr std::uint8_t kVendorClass = 0xFF;
// Host to device, vendor request, to the device: 0x40.
constexpr std::uint8_t kVendorOut = 0x40;
// Each read asks for one packet, so that every packet reaches the queue as
// soon as it arrives: a longer read would hold back a reply that fills whole
// packets until the device sent a zero-length one. Several stay outstanding,
// so the device seldom waits for the host to ask again.
constexpr int kReadsInFlight = 4;
constexpr int kDefaultPacketSize = 64;
// After this many failed reads in a row the endpoint's halt is cleared; after
// as many again the stream is given up.
constexpr int kMaxReadErrors = 5;
// How long StopReceive waits for cancelled reads to come back.
constexpr auto kCancelWait = std::chrono::seconds(2);
// Where libusb cannot report hot-plug, the device list is compared this often.
constexpr auto kScanPeriod = std::chrono::milliseconds(500);

UsbError ErrorOf(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return UsbError::None;
    case LIBUSB_ERROR_ACCESS: return UsbError::Access;
    case LIBUSB_ERROR_BUSY: return UsbError::Busy;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return UsbError::NoDevice;
    case LIBUSB_ERROR_TIMEOUT: return UsbError::Timeout;
    default: return UsbError::Other;
  }
}

std::string PathOf(libusb_device* dev, std::uint8_t& bus, std::vector<std::uint8_t>& ports) {
  bus = Libusb().get_bus_number(dev);
  std::array<std::uint8_t, 8> chain{};
  const int n = Libusb().get_port_numbers(dev, chain.data(), static_cast<int>(chain.size()));
  ports.assign(chain.begin(), chain.begin() + std::max(n, 0));
  std::string path = std::to_string(bus) + "-";
  if (ports.empty()) return path + "0";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i) path += ".";
    path += std::to_string(ports[i]);
  }
  return path;
}

std::string PathOf(libusb_device* dev) {
  std::uint8_t bus = 0;
  std::vector<std::uint8_t> ports;
  return PathOf(dev, bus, ports);
}

struct Endpoints {
  std::uint8_t in = 0;
  std::uint8_t out = 0;
  int inPacketSize = kDefaultPacketSize;
};

// Interface 0, setting 0, vendor class, with a bulk IN and a bulk OUT
// endpoint; their addresses are read here rather than assumed.
bool BridgeEndpoints(libusb_device* dev, Endpoints& ep) {
  libusb_config_descriptor* raw = nullptr;
  if (Libusb().get_active_config_descriptor(dev, &raw) != 0 &&
      Libusb().get_config_descriptor(dev, 0, &raw) != 0) {
    return false;
  }
  const ConfigPtr config(raw);
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& itf = config->interface[i];
    if (itf.num_altsetting < 1) continue;
    const libusb_interface_descriptor& alt = itf.altsetting[0];
    if (alt.bInterfaceNumber != kInterface || alt.bInterfaceClass != kVendorClass) continue;
    ep = {};
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& d = alt.endpoint[e];
      if ((d.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      const bool in = (d.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
      std::uint8_t& slot = in ? ep.in : ep.out;
      if (slot != 0) continue;
      slot = d.bEndpointAddress;
      if (in && (d.wMaxPacketSize & 0x7FF) != 0) ep.inPacketSize = d.wMaxPacketSize & 0x7FF;
    }
    return ep.in != 0 && ep.out != 0;
  }
  return false;
}

class LinkCore;

// The links whose reads libusb never gave back, held where the process can
// still reach them: never freed, since a completion may come until the end.
// Their handles belong to the library's context, which must then never be
// ended either.
struct KeptForGood {
  std::mutex mutex;
  std::vector<std::shared_ptr<LinkCore>> links;
  std::vector<ContextPtr> contexts;
};
KeptForGood& Kept() {
  static auto* kept = new KeptForGood();
  return *kept;
}

void KeepForGood(std::shared_ptr<LinkCore> link) {
  std::lock_guard hold(Kept().mutex);
  Kept().links.push_back(std::move(link));
}

// A context with a link kept for good is kept too; any other is ended.
void EndContext(ContextPtr ctx) {
  std::lock_guard hold(Kept().mutex);
  if (!Kept().links.empty()) Kept().contexts.push_back(std::move(ctx));
}

// One opened device and its receive stream: what the outstanding reads point
// at. Shared, so that reads a stop could not get back keep it (and the handle
// they were submitted on) alive instead of completing into freed memory.
class LinkCore final : public std::enable_shared_from_this<LinkCore> {
 public:
  LinkCore(HandlePtr handle, Endpoints ep) : handle_(std::move(handle)), ep_(ep) {}

  void Claimed() { claim_ = std::make_unique<ClaimedInterface>(handle_.get(), kInterface); }

  UsbError ControlOut(std::uint8_t request, std::uint16_t value, std::uint32_t timeoutMs) {
    const int r = Libusb().control_transfer(handle_.get(), kVendorOut, request, value, 0, nullptr, 0, timeoutMs);
    return r < 0 ? ErrorOf(r) : UsbError::None;
  }

  UsbError BulkWrite(std::span<const std::uint8_t> bytes, std::uint32_t& written, std::uint32_t timeoutMs) {
    written = 0;
    if (bytes.empty()) return UsbError::None;
    int done = 0;
    // libusb takes a non-const buffer for both directions; an OUT transfer
    // only reads it.
    const int r = Libusb().bulk_transfer(handle_.get(), ep_.out, const_cast<std::uint8_t*>(bytes.data()),
                                         static_cast<int>(bytes.size()), &done, timeoutMs);
    written = static_cast<std::uint32_t>(std::max(done, 0));
    return ErrorOf(r);
  }

  UsbError StartReceive(RxSink sink) {
    sink_ = std::move(sink);
    for (int i = 0; i < kReadsInFlight; ++i) {
      auto slot = std::make_unique<Slot>();
      slot->owner = this;
      slot->buffer.resize(static_cast<std::size_t>(ep_.inPacketSize));
      slot->transfer.reset(Libusb().alloc_transfer(0));
      if (!slot->transfer) break;
      libusb_fill_bulk_transfer(slot->transfer.get(), handle_.get(), ep_.in, slot->buffer.data(),
                                ep_.inPacketSize, &LinkCore::Completed, slot.get(), 0);
      {
        std::lock_guard lock(mutex_);
        if (Libusb().submit_transfer(slot->transfer.get()) != 0) break;
        slot->inFlight = true;
        ++inFlight_;
      }
      slots_.push_back(std::move(slot));
    }
    if (static_cast<int>(slots_.size()) == kReadsInFlight) return UsbError::None;
    StopReceive();
    return UsbError::Other;
  }

  void StopReceive() {
    std::unique_lock lock(mutex_);
    if (abandoned_) return;  // given up on already
    stopping_ = true;
    for (auto& slot : slots_) {
      if (slot->inFlight) Libusb().cancel_transfer(slot->transfer.get());
    }
    if (done_.wait_for(lock, kCancelWait, [this] { return inFlight_ == 0; })) {
      slots_.clear();
      return;
    }
    // libusb still owns some reads: the whole link stays, its handle open and
    // its interface claimed, for as long as the process runs. A late
    // completion then finds it stopping and does nothing.
    abandoned_ = true;
    KeepForGood(shared_from_this());
  }

 private:
  struct Slot {
    LinkCore* owner = nullptr;
    TransferPtr transfer;
    std::vector<std::uint8_t> buffer;
    bool inFlight = false;  // under the owner's mutex_
  };

  // On the event thread.
  static void LIBUSB_CALL Completed(libusb_transfer* t) {
    auto* slot = static_cast<Slot*>(t->user_data);
    slot->owner->OnCompleted(*slot);
  }

  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void OnCompleted(Slot& slot) {
    libusb_transfer* t = slot.transfer.get();
    StreamEnd end = StreamEnd::None;
    // The sink runs only while nobody is stopping the stream: a stop waits for
    // this read to count as returned, which it does only further down.
    const bool stopping = Stopping();
    switch (t->status) {
      case LIBUSB_TRANSFER_COMPLETED:
        errors_ = 0;
        haltCleared_ = false;
        if (t->actual_length > 0 && !stopping) {
          sink_(std::span<const std::uint8_t>(slot.buffer.data(), static_cast<std::size_t>(t->actual_length)),
                StreamEnd::None);
        }
        break;
      case LIBUSB_TRANSFER_CANCELLED:
        break;
      case LIBUSB_TRANSFER_NO_DEVICE:
        end = StreamEnd::Unplugged;
        break;
      default:
        // A glitch on the wire is retried. A run of failures is most often a
        // halted endpoint: clear the halt once and try again before giving
        // the stream up.
        if (++errors_ < kMaxReadErrors || stopping) break;
        if (!haltCleared_) {
          haltCleared_ = true;
          errors_ = 0;
          Libusb().clear_halt(handle_.get(), ep_.in);
          break;
        }
        end = StreamEnd::Failed;
        break;
    }
    if (end == StreamEnd::None && t->status != LIBUSB_TRANSFER_CANCELLED) {
      // Under the mutex, so that StopReceive either sees this read in
      // flight and cancels it, or this sees it stopping.
      std::lock_guard lock(mutex_);
      if (!stopping_ && Libusb().submit_transfer(t) == 0) return;
    }
    // Before this read counts as returned: StopReceive may free the link as
    // soon as the last one has.
    if (!stopping && !endSent_) {
      endSent_ = true;
      sink_({}, end == StreamEnd::None ? StreamEnd::Failed : end);
    }
    std::lock_guard lock(mutex_);
    slot.inFlight = false;
    --inFlight_;
    done_.notify_all();
  }

  // Destroyed in reverse: the reads first, then the claim, then the handle.
  HandlePtr handle_;
  Endpoints ep_;
  std::unique_ptr<ClaimedInterface> claim_;
  RxSink sink_;
  int errors_ = 0;            // event thread only
  bool haltCleared_ = false;  // event thread only
  bool endSent_ = false;      // event thread only
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopping_ = false;  // under mutex_
  int inFlight_ = 0;       // under mutex_
  std::vector<std::unique_ptr<Slot>> slots_;
  bool abandoned_ = false;
};

class LibusbLink final : public IUsbLink {
 public:
  explicit LibusbLink(std::shared_ptr<LinkCore> core) : core_(std::move(core)) {}
  ~LibusbLink() override { core_->StopReceive(); }

  UsbError ControlOut(std::uint8_t request, std::uint16_t value, std::uint32_t timeoutMs) override {
    return core_->ControlOut(request, value, timeoutMs);
  }
  UsbError BulkWrite(std::span<const std::uint8_t> bytes, std::uint32_t& written,
                     std::uint32_t timeoutMs) override {
    return core_->BulkWrite(bytes, written, timeoutMs);
  }
  UsbError StartReceive(RxSink sink) override { return core_->StartReceive(std::move(sink)); }
  void StopReceive() override { core_->StopReceive(); }

 private:
  std::shared_ptr<LinkCore> core_;
};

class LibusbTransport final : public IUsbTransport {
 public:
  LibusbTransport(ContextPtr ctx, HotPlugWatch watch) : ctx_(std::move(ctx)), watch_(watch) {}
  ~LibusbTransport() override {
    if (hotplugRegistered_) Libusb().hotplug_deregister_callback(ctx_.get(), hotplug_);
    EndContext(std::move(ctx_));
  }

  std::vector<UsbDeviceInfo> ListDevices() override {
    std::vector<UsbDeviceInfo> out;
    libusb_device** raw = nullptr;
    const ssize_t n = Libusb().get_device_list(ctx_.get(), &raw);
    if (n < 0) return out;
    const DeviceListPtr list(raw);
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device* dev = raw[i];
      libusb_device_descriptor desc{};
      // The bridge's devices are the box's maker's, whatever their product.
      if (Libusb().get_device_descriptor(dev, &desc) != 0 || desc.idVendor != kBoxVendor) continue;
      Endpoints ep;
      if (!BridgeEndpoints(dev, ep)) continue;
      UsbDeviceInfo info;
      info.path = PathOf(dev, info.bus, info.ports);
      info.vendorId = desc.idVendor;
      info.productId = desc.idProduct;
      out.push_back(std::move(info));
    }
    std::sort(out.begin(), out.end(), [](const UsbDeviceInfo& a, const UsbDeviceInfo& b) {
      return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports);
    });
    return out;
  }

  UsbError ReadStrings(const std::string& path, UsbDeviceStrings& out) override {
    UsbError error = UsbError::None;
    DevicePtr dev = Find(path);
    if (!dev) return UsbError::NoDevice;
    if (!IsBox(dev.get())) return UsbError::Other;
    HandlePtr handle = OpenDevice(dev.get(), error);
    if (!handle) return error;
    libusb_device_descriptor desc{};
    if (Libusb().get_device_descriptor(dev.get(), &desc) != 0) return UsbError::Other;
    for (auto [index, text] : {std::pair{desc.iSerialNumber, &out.serial}, std::pair{desc.iProduct, &out.description}}) {
      text->clear();
      if (index == 0) continue;
      std::array<unsigned char, 256> s{};
      const int r = Libusb().get_string_descriptor_ascii(handle.get(), index, s.data(), static_cast<int>(s.size()));
      if (r < 0) return ErrorOf(r);
      text->assign(reinterpret_cast<const char*>(s.data()), static_cast<std::size_t>(r));
    }
    return UsbError::None;
  }

  std::unique_ptr<IUsbLink> Open(const std::string& path, UsbError& error) override {
    DevicePtr dev = Find(path);
    Endpoints ep;
    if (!dev || !BridgeEndpoints(dev.get(), ep)) {
      error = UsbError::NoDevice;
      return nullptr;
    }
    if (!IsBox(dev.get())) {  // another device of this vendor is never touched
      error = UsbError::Other;
      return nullptr;
    }
    HandlePtr handle = OpenDevice(dev.get(), error);
    if (!handle) return nullptr;
    // A kernel serial driver binds this identifier by default; libusb
    // detaches it for the claim and gives the device back on release. While
    // a program has the driver's port open, the box is that program's.
    if (Libusb().kernel_driver_active(handle.get(), kInterface) == 1 &&
        !DriverNodeInUse(path, kInterface).empty()) {
      error = UsbError::Busy;
      return nullptr;
    }
    Libusb().set_auto_detach_kernel_driver(handle.get(), 1);
    const int r = Libusb().claim_interface(handle.get(), kInterface);
    if (r != 0) {
      error = ErrorOf(r);
      return nullptr;
    }
    auto core = std::make_shared<LinkCore>(std::move(handle), ep);
    core->Claimed();
    error = UsbError::None;
    return std::make_unique<LibusbLink>(std::move(core));
  }

  void SetHotPlugHandler(HotPlugHandler handler) override {
    handler_ = std::move(handler);
    if (watch_ == HotPlugWatch::Callbacks && Libusb().has_capability(LIBUSB_CAP_HAS_HOTPLUG) &&
        Libusb().hotplug_register_callback(
            ctx_.get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
            kBoxVendor, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &LibusbTransport::HotPlug,
            this, &hotplug_) == 0) {
      hotplugRegistered_ = true;
      return;
    }
    for (const UsbDeviceInfo& d : ListDevices()) known_.insert(d.path);
    nextScan_ = std::chrono::steady_clock::now() + kScanPeriod;
  }

  void HandleEvents(std::uint32_t maxWaitMs) override {
    timeval tv{static_cast<time_t>(maxWaitMs / 1000), static_cast<suseconds_t>((maxWaitMs % 1000) * 1000)};
    if (!hotplugRegistered_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextScan_) {
        Scan();
        nextScan_ = now + kScanPeriod;
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(nextScan_ - now).count();
      if (left < static_cast<long long>(maxWaitMs) * 1000) tv = {0, static_cast<suseconds_t>(std::max<long long>(left, 0))};
    }
    Libusb().handle_events_timeout_completed(ctx_.get(), &tv, nullptr);
  }

  void Interrupt() override { Libusb().interrupt_event_handler(ctx_.get()); }

 private:
  static int LIBUSB_CALL HotPlug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user) {
    auto* self = static_cast<LibusbTransport*>(user);
    if (self->handler_) self->handler_(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, PathOf(dev));
    return 0;  // stay registered
  }

  void Scan() {
    std::set<std::string> now;
    for (const UsbDeviceInfo& d : ListDevices()) now.insert(d.path);
    for (const std::string& p : known_) {
      if (!now.count(p) && handler_) handler_(false, p);
    }
    for (const std::string& p : now) {
      if (!known_.count(p) && handler_) handler_(true, p);
    }
    known_ = std::move(now);
  }

  DevicePtr Find(const std::string& path) {
    libusb_device** raw = nullptr;
    const ssize_t n = Libusb().get_device_list(ctx_.get(), &raw);
    if (n < 0) return nullptr;
    const DeviceListPtr list(raw);
    for (ssize_t i = 0; i < n; ++i) {
      if (PathOf(raw[i]) == path) return DevicePtr(Libusb().ref_device(raw[i]));
    }
    return nullptr;
  }

  static bool IsBox(libusb_device* dev) {
    libusb_device_descriptor desc{};
    return Libusb().get_device_descriptor(dev, &desc) == 0 && desc.idVendor == kBoxVendor &&
           desc.idProduct == kBoxProduct;
  }

  static HandlePtr OpenDevice(libusb_device* dev, UsbError& error) {
    libusb_device_handle* raw = nullptr;
    const int r = Libusb().open(dev, &raw);
    error = ErrorOf(r);
    return HandlePtr(r == 0 ? raw : nullptr);
  }

  ContextPtr ctx_;
  HotPlugWatch watch_;
  HotPlugHandler handler_;
  bool hotplugRegistered_ = false;
  libusb_hotplug_callback_handle hotplug_{};
  // The poll that stands in for hot-plug: event thread only.
  std::set<std::string> known_;
  std::chrono::steady_clock::time_point nextScan_{};
};

}  // namespace

std::unique_ptr<IUsbTransport> MakeLibusbTransport(std::string& error, HotPlugWatch watch) {
  std::string why;
  if (!LoadLibusb(why)) {
    error = why + ", so no real program box can be reached.\nInstall the package libusb-1.0-0, or use "
            "--simulate to run on the built-in simulator.";
    return nullptr;
  }
  libusb_context* raw = nullptr;
  if (const int r = Libusb().init(&raw); r != 0) {
    error = std::string("USB cannot be used here (libusb: ") + Libusb().error_name(r) +
            "), so no real program box can be reached.\nUse --simulate to run on the built-in simulator.";
    return nullptr;
  }
  return std::make_unique<LibusbTransport>(ContextPtr(raw), watch);
}

}  // namespace stelvane::usb
