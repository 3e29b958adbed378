#pragma once
// USB devices emulated with umockdev, so that the real libusb can be driven
// without hardware: each device answers the usbdevfs requests libusb makes,
// and the program box's bulk bytes go to and come from the built-in
// simulator. The process must run under umockdev-wrapper (its preload
// library); Active() says whether it does.
//
// umockdev calls the request handlers on a thread of its own; every device's
// state, the simulator included, is under that device's mutex.
#include <umockdev.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "port/Clock.h"
#include "sim/SimBridge.h"

namespace stelvane::testing {

struct EmulatedDeviceInfo {
  std::string name;  // sysfs name, "1-2": bus 1, port 2
  int devnum = 2;
  std::uint16_t vendor = 0x10C4;
  std::uint16_t product = 0xEA61;
  std::uint8_t interfaceClass = 0xFF;
  std::uint8_t epIn = 0x82;   // not the usual addresses: the bridge must read them
  std::uint8_t epOut = 0x02;
  std::string description = "Program box";
  std::string serial = "0001";
  bool box = true;  // bulk bytes go to the simulator
  // A kernel driver bound to interface 0 (empty: none), and the port node it
  // made, under the interface in sysfs and in /dev.
  std::string kernelDriver;
  std::string driverNode;
  // The device node as a FIFO that is ready for writing only while a URB
  // can be reaped, as a usbfs file polls. A client that waits with epoll (a
  // browser) needs it: epoll refuses umockdev's regular-file node. Such a
  // device needs Tick() called every few milliseconds, which hands the
  // simulator's replies to waiting reads.
  bool fifoNode = false;
};

class EmulatedUsb {
 public:
  EmulatedUsb() : testbed_(umockdev_testbed_new()) {}
  ~EmulatedUsb() {
    g_object_unref(testbed_);
    for (auto& d : devices_) {
      for (auto* q : {&d->done, &d->waitingIn}) {
        for (Urb& u : *q) Release(u);
      }
      if (d->claimedBy) g_object_unref(d->claimedBy);
      if (d->nodeFd >= 0) close(d->nodeFd);
      g_object_unref(d->handler);
    }
  }
  EmulatedUsb(const EmulatedUsb&) = delete;
  EmulatedUsb& operator=(const EmulatedUsb&) = delete;

  // False unless the process runs under umockdev-wrapper.
  static bool Active() { return umockdev_in_mock_environment(); }

  // The testbed's folder: what another process under umockdev's preload
  // needs as UMOCKDEV_DIR to see these devices.
  std::string RootDir() const { return umockdev_testbed_get_root_dir(testbed_); }

  // Plugs a device in (an "add" uevent, which libusb's hot-plug sees).
  void Add(const EmulatedDeviceInfo& info, sim::SimConfig config = {}) {
    auto d = std::make_unique<Device>();
    d->info = info;
    d->trace = trace_;
    if (info.box) {
      d->sim = std::make_unique<sim::SimBridge>(clock_, config);
      std::uint32_t n = 0;
      d->sim->GetNumDevices(n);
      d->sim->Open(0, d->simHandle);
    }
    d->handler = umockdev_ioctl_base_new();
    g_signal_connect(d->handler, "handle-ioctl", G_CALLBACK(&EmulatedUsb::OnIoctl), d.get());
    g_signal_connect(d->handler, "client-connected", G_CALLBACK(&EmulatedUsb::OnOpen), d.get());
    // The handler must be in place before the device exists.
    umockdev_testbed_attach_ioctl(testbed_, Node(info).c_str(), d->handler, nullptr);
    const std::string desc = Hex(Descriptors(info));
    const std::string record =
        "P: " + SysPath(info, false) +
        // A FIFO node is made before the device is announced, so that no
        // client opens the node umockdev would make.
        (info.fifoNode ? "" : "\nN: " + Node(info).substr(5) + "=" + desc) +
        "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + Node(info) + "\nE: BUSNUM=001\nE: DEVNUM=" +
        Num3(info.devnum) + "\nA: busnum=1\nA: devnum=" + std::to_string(info.devnum) +
        "\nA: speed=12\nA: bConfigurationValue=1\nA: bNumConfigurations=1\nA: idVendor=" + Hex4(info.vendor) +
        "\nA: idProduct=" + Hex4(info.product) +
        // A browser reads the strings from sysfs (one line each there).
        (info.fifoNode ? "\nA: bcdDevice=0100\nA: manufacturer=Stelvane\nA: product=" + info.description +
                             "\nA: serial=" + info.serial
                       : "") +
        "\nH: descriptors=" + desc + "\n";
    if (info.fifoNode) MakeFifoNode(*d);
    umockdev_testbed_add_from_string(testbed_, record.c_str(), nullptr);
    if (!info.driverNode.empty()) {
      const std::string itf = SysPath(info, false) + "/" + info.name + ":1.0";
      // The driver's link, as sysfs shows a bound interface.
      const std::string driverLink =
          info.kernelDriver.empty() ? "" : "L: driver=../../../../../../bus/usb/drivers/" + info.kernelDriver + "\n";
      umockdev_testbed_add_from_string(
          testbed_,
          ("P: " + itf + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n" + driverLink).c_str(),
          nullptr);
      umockdev_testbed_add_from_string(testbed_,
                                       ("P: " + itf + "/" + info.driverNode + "/tty/" + info.driverNode + "\nN: " +
                                        info.driverNode + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + info.driverNode + "\n")
                                           .c_str(),
                                       nullptr);
    }
    devices_.push_back(std::move(d));
  }

  // Pulls a device out as the kernel does: what was in flight fails with
  // ENODEV, then the "remove" uevent, then the device goes.
  void Remove(const std::string& name) {
    Device& d = Find(name);
    {
      std::lock_guard lock(d.m);
      d.unplugged = true;
      for (Urb& u : d.waitingIn) {
        U(u)->status = -ENODEV;
        U(u)->actual_length = 0;
        d.done.push_back(u);
      }
      d.waitingIn.clear();
    }
    const std::string sys = SysPath(d.info, true);
    umockdev_testbed_uevent(testbed_, sys.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sys.c_str());
  }

  // The device leaves the bus and comes back `gapMs` later at the same port
  // under a new device number, its simulated box (and the state it is in)
  // kept, as a device that re-enumerates when it restarts would.
  void Reenumerate(const std::string& name, int devnum, int gapMs) {
    Remove(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    Device& old = Find(name);
    EmulatedDeviceInfo info = old.info;
    info.devnum = devnum;
    std::unique_ptr<sim::SimBridge> sim;
    DeviceHandle simHandle = kNoHandle;
    {
      std::lock_guard lock(old.m);
      sim = std::move(old.sim);
      simHandle = old.simHandle;
      old.info.name += "-gone";
    }
    info.box = false;  // no fresh simulator: the old one moves over
    Add(info);
    Device& now = Find(name);
    std::lock_guard lock(now.m);
    now.sim = std::move(sim);
    now.simHandle = simHandle;
  }

  // How many usbfs requests of kind `request` reached the device (0: of any
  // kind). A device that was never opened has seen none.
  int Requests(const std::string& name, unsigned long request = 0) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    return static_cast<int>(std::count_if(d.requests.begin(), d.requests.end(),
                                          [&](unsigned long r) { return request == 0 || r == request; }));
  }

  // Bulk IN reads fail as on a halted endpoint from now on, until the host
  // clears the halt; with `lasting`, the endpoint halts again at once.
  void StallIn(const std::string& name, bool lasting) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    d.stalled = true;
    d.stallLasts = lasting;
    FailWaitingIn(d, -EPIPE);
  }

  // Cancelled reads are not given back until ReleaseCancelledReads, as with
  // a host controller that does not answer.
  void HoldCancelledReads(const std::string& name) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    d.holdCancelled = true;
  }
  void ReleaseCancelledReads(const std::string& name) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    d.holdCancelled = false;
    FailWaitingIn(d, -ENOENT);
  }

  // The vendor control requests the device has seen, as "40/02/0001/0000".
  std::vector<std::string> Controls(const std::string& name) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    return d.controls;
  }

  // The box's replies reach the host `ms` after its simulator gave them, on
  // top of the simulator's own latency, as a slow device's would; 0: at
  // once. Changes only replies given from now on.
  void SetReplyDelay(const std::string& name, std::uint32_t ms) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    d.replyDelayMs = ms;
  }

  void WithSim(const std::string& name, const std::function<void(sim::SimBridge&)>& f) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    f(*d.sim);
  }

  // Plugged in again after Remove: the same port under device number
  // `devnum`, with a box that starts afresh, as a real one powers up anew.
  void PlugInAgain(const std::string& name, int devnum, sim::SimConfig config = {}) {
    Device& old = Find(name);
    EmulatedDeviceInfo info = old.info;
    {
      std::lock_guard lock(old.m);
      old.info.name += "-gone";
    }
    info.devnum = devnum;
    Add(info, config);
  }

  // Every claim of the interface is refused as busy from now on (with
  // `refuse`), as when a driver of the system or another program holds it.
  void RefuseClaims(const std::string& name, bool refuse) {
    Device& d = Find(name);
    std::lock_guard lock(d.m);
    d.refuseClaim = refuse;
  }

  // What the devices are asked, one line each, with the number of the open
  // file (client) that asked: "open 2 /dev/bus/usb/001/002", "claim 2 ok",
  // "claim 3 refused", "control 2 40/02/0001/0000" (a vendor request's
  // bmRequestType, bRequest, wValue, wIndex), "out 2 6" (bytes on bulk OUT),
  // "unanswered 2 0x...." (a request the emulation does not know). Called on
  // umockdev's thread.
  void Trace(std::function<void(const std::string&)> out) { trace_->out = std::move(out); }

  // Hands the simulator's ready replies to waiting reads, forgets what
  // closed clients left behind (their URBs, their claim) and brings the
  // FIFO nodes up to date. Devices with a FIFO node need it every few
  // milliseconds: such a client reaps only when its node says so.
  void Tick() {
    for (auto& p : devices_) {
      Device& d = *p;
      std::lock_guard lock(d.m);
      for (auto* q : {&d.done, &d.waitingIn}) {
        std::erase_if(*q, [](Urb& u) {
          if (umockdev_ioctl_client_get_connected(u.client)) return false;
          Release(u);
          return true;
        });
      }
      if (d.claimedBy && !umockdev_ioctl_client_get_connected(d.claimedBy)) {
        g_object_unref(d.claimedBy);
        d.claimedBy = nullptr;
      }
      if (!d.unplugged) Pump(d);
      UpdateNode(d);
    }
  }

 private:
  struct Urb {
    UMockdevIoctlData* urb;
    UMockdevIoctlData* buf;
    UMockdevIoctlClient* client = nullptr;  // the open file it was submitted on
  };
  // Numbers the clients in the trace, once each.
  struct Tracer {
    std::function<void(const std::string&)> out;
    std::mutex m;
    std::vector<UMockdevIoctlClient*> seen;  // each held, so no address comes back
    ~Tracer() {
      for (auto* c : seen) g_object_unref(c);
    }
    void operator()(const char* what, UMockdevIoctlClient* c, const std::string& detail) {
      if (!out) return;
      std::lock_guard lock(m);
      auto it = std::find(seen.begin(), seen.end(), c);
      if (it == seen.end()) it = seen.insert(seen.end(), static_cast<UMockdevIoctlClient*>(g_object_ref(c)));
      out(std::string(what) + " " + std::to_string(it - seen.begin() + 1) + (detail.empty() ? "" : " " + detail));
    }
  };
  struct Device {
    EmulatedDeviceInfo info;
    UMockdevIoctlBase* handler = nullptr;
    std::mutex m;
    std::deque<Urb> done, waitingIn;
    std::deque<std::uint8_t> fifo;
    std::vector<std::string> controls;
    std::unique_ptr<sim::SimBridge> sim;
    DeviceHandle simHandle = kNoHandle;
    bool unplugged = false;
    std::vector<unsigned long> requests;
    bool driverDetached = false;
    bool stalled = false, stallLasts = false;
    bool holdCancelled = false;
    std::uint32_t replyDelayMs = 0;
    // Reply bytes held back by the delay, each with when it is due.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint8_t>> delayed;
    std::shared_ptr<Tracer> trace;
    UMockdevIoctlClient* claimedBy = nullptr;  // held while interface 0 is claimed
    bool refuseClaim = false;
    int nodeFd = -1;  // the FIFO node's own end, when the device has one
    bool nodeWritable = true;
  };

  static void Release(Urb& u) {
    g_object_unref(u.urb);
    if (u.buf) g_object_unref(u.buf);
    if (u.client) g_object_unref(u.client);
  }

  // Makes the device's node a FIFO held here, full (not ready for writing)
  // until UpdateNode finds a URB to reap.
  void MakeFifoNode(Device& d) {
    const std::string node = std::string(umockdev_testbed_get_root_dir(testbed_)) + Node(d.info);
    const std::string folder = node.substr(0, node.rfind('/'));
    g_mkdir_with_parents(folder.c_str(), 0755);
    unlink(node.c_str());
    if (mkfifo(node.c_str(), 0666) != 0 || (d.nodeFd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
      throw std::runtime_error("cannot make the FIFO node " + node);
    }
    UpdateNode(d);
  }
  // Ready for writing exactly while a URB can be reaped or the device is
  // gone (a usbfs file then polls as ready, with an error).
  static void UpdateNode(Device& d) {
    if (d.nodeFd < 0) return;
    const bool writable = d.unplugged || !d.done.empty();
    if (writable == d.nodeWritable) return;
    static char junk[65536];
    if (writable) {
      while (read(d.nodeFd, junk, sizeof junk) > 0) {}
    } else {
      while (write(d.nodeFd, junk, sizeof junk) > 0) {}
    }
    d.nodeWritable = writable;
  }
  // The node brought up to date once a request is answered.
  struct NodeUpdate {
    Device& d;
    ~NodeUpdate() { UpdateNode(d); }
  };

  // The oldest finished URB of client `c`: usbfs reaps only through the file
  // a URB was submitted on.
  static bool TakeDone(Device& d, UMockdevIoctlClient* c, Urb& out) {
    const auto it = std::find_if(d.done.begin(), d.done.end(), [c](const Urb& u) { return u.client == c; });
    if (it == d.done.end()) return false;
    out = *it;
    d.done.erase(it);
    return true;
  }

  static void FailWaitingIn(Device& d, int status) {
    for (Urb& u : d.waitingIn) {
      U(u)->status = status;
      U(u)->actual_length = 0;
      d.done.push_back(u);
    }
    d.waitingIn.clear();
  }

  static usbdevfs_urb* U(const Urb& u) { return reinterpret_cast<usbdevfs_urb*>(u.urb->data); }

  static std::string Hex4(std::uint16_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%04x", v);
    return t;
  }
  static std::string Num3(int v) {
    char t[8];
    std::snprintf(t, sizeof t, "%03d", v);
    return t;
  }
  static std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (std::uint8_t x : bytes) {
      std::snprintf(b, sizeof b, "%02X", x);
      s += b;
    }
    return s;
  }
  static std::string Node(const EmulatedDeviceInfo& s) { return "/dev/bus/usb/001/" + Num3(s.devnum); }
  static std::string SysPath(const EmulatedDeviceInfo& s, bool withSys) {
    return std::string(withSys ? "/sys" : "") + "/devices/pci0000:00/0000:00:14.0/usb1/" + s.name;
  }

  // Device descriptor, then one configuration with one interface of the
  // given class and two bulk endpoints of 64 bytes.
  static std::vector<std::uint8_t> Descriptors(const EmulatedDeviceInfo& s) {
    const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    return {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, lo(s.vendor), hi(s.vendor), lo(s.product),
            hi(s.product), 0x00, 0x01, 0x01, 0x02, 0x03, 0x01,
            0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
            0x09, 0x04, 0x00, 0x00, 0x02, s.interfaceClass, 0x00, 0x00, 0x00,
            0x07, 0x05, s.epIn, 0x02, 0x40, 0x00, 0x00,
            0x07, 0x05, s.epOut, 0x02, 0x40, 0x00, 0x00};
  }

  Device& Find(const std::string& name) {
    for (auto& d : devices_) {
      if (d->info.name == name) return *d;
    }
    throw std::out_of_range(name);
  }

  // Moves the simulator's ready reply bytes into the FIFO, and the FIFO into
  // waiting IN reads.
  static void Pump(Device& d) {
    if (d.sim) {
      std::uint32_t ready = 0, status = 0;
      if (d.sim->CheckRxQueue(d.simHandle, ready, status) == kBridgeOk && ready > 0) {
        std::vector<std::uint8_t> bytes(ready);
        std::uint32_t got = 0;
        d.sim->Read(d.simHandle, bytes, got);
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(d.replyDelayMs);
        for (std::uint32_t i = 0; i < got; ++i) d.delayed.emplace_back(due, bytes[i]);
      }
    }
    // Looked at on every request: under umockdev libusb reaps without pause
    // while a box is open, so a held byte leaves soon after it is due.
    const auto now = std::chrono::steady_clock::now();
    while (!d.delayed.empty() && d.delayed.front().first <= now) {
      d.fifo.push_back(d.delayed.front().second);
      d.delayed.pop_front();
    }
    while (!d.waitingIn.empty() && !d.fifo.empty()) {
      Urb u = d.waitingIn.front();
      d.waitingIn.pop_front();
      auto* p = static_cast<std::uint8_t*>(U(u)->buffer);
      int n = 0;
      while (n < U(u)->buffer_length && !d.fifo.empty()) {
        p[n++] = d.fifo.front();
        d.fifo.pop_front();
      }
      U(u)->actual_length = n;
      U(u)->status = 0;
      d.done.push_back(u);
    }
  }

  static void Control(Device& d, usbdevfs_urb* u) {
    auto* s = static_cast<std::uint8_t*>(u->buffer);
    const unsigned type = s[0], req = s[1], val = s[2] | s[3] << 8, len = s[6] | s[7] << 8;
    u->status = 0;
    u->actual_length = 0;
    if (type == 0x80 && req == 6 && (val >> 8) == 3) {  // a string descriptor
      const unsigned idx = val & 0xFF;
      std::vector<std::uint8_t> desc{4, 3, 0x09, 0x04};
      if (idx) {
        const std::string text = idx == 1 ? "Stelvane" : idx == 2 ? d.info.description : d.info.serial;
        desc = {static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
        for (char c : text) desc.insert(desc.end(), {static_cast<std::uint8_t>(c), 0});
      }
      const unsigned n = std::min<unsigned>(static_cast<unsigned>(desc.size()), len);
      std::memcpy(s + 8, desc.data(), n);
      u->actual_length = static_cast<int>(n);
      return;
    }
    char line[32];
    std::snprintf(line, sizeof line, "%02x/%02x/%04x/%04x", type, req, val, s[4] | s[5] << 8);
    d.controls.push_back(line);
    if (type == 0x40 && req == 0x02 && val == 0x0001) {  // flush
      d.fifo.clear();
      d.delayed.clear();
    }
  }

  static void OnOpen(UMockdevIoctlBase*, UMockdevIoctlClient* c, gpointer user) {
    Device& d = *static_cast<Device*>(user);
    (*d.trace)("open", c, umockdev_ioctl_client_get_devnode(c));
  }

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* c, gpointer user) {
    Device& d = *static_cast<Device*>(user);
    std::lock_guard lock(d.m);
    const NodeUpdate update{d};
    const gulong rq = umockdev_ioctl_client_get_request(c);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);
    d.requests.push_back(rq);
    if (d.unplugged && rq != USBDEVFS_REAPURB && rq != USBDEVFS_REAPURBNDELAY) {
      umockdev_ioctl_client_complete(c, -1, ENODEV);
      return TRUE;
    }
    switch (rq) {
      case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* v = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
        *reinterpret_cast<std::uint32_t*>(v->data) = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        g_object_unref(v);
        umockdev_ioctl_client_complete(c, 0, 0);
        return TRUE;
      }
      case USBDEVFS_CLEAR_HALT:
        if (!d.stallLasts) d.stalled = false;
        umockdev_ioctl_client_complete(c, 0, 0);
        return TRUE;
      case USBDEVFS_DISCONNECT_CLAIM: case USBDEVFS_CLAIMINTERFACE:
        // As usbfs: an interface another open file holds is busy.
        if (d.refuseClaim || (d.claimedBy && d.claimedBy != c && umockdev_ioctl_client_get_connected(d.claimedBy))) {
          (*d.trace)("claim", c, "refused");
          umockdev_ioctl_client_complete(c, -1, EBUSY);
          return TRUE;
        }
        if (rq == USBDEVFS_DISCONNECT_CLAIM) d.driverDetached = true;
        if (d.claimedBy != c) {
          if (d.claimedBy) g_object_unref(d.claimedBy);
          d.claimedBy = static_cast<UMockdevIoctlClient*>(g_object_ref(c));
        }
        (*d.trace)("claim", c, "ok");
        umockdev_ioctl_client_complete(c, 0, 0);
        return TRUE;
      case USBDEVFS_RELEASEINTERFACE:
        if (d.claimedBy == c) {
          g_object_unref(d.claimedBy);
          d.claimedBy = nullptr;
        }
        umockdev_ioctl_client_complete(c, 0, 0);
        return TRUE;
      case USBDEVFS_RESETEP: case USBDEVFS_RESET: case USBDEVFS_SETINTERFACE:
        umockdev_ioctl_client_complete(c, 0, 0);
        return TRUE;
      case USBDEVFS_GETDRIVER: {
        if (d.info.kernelDriver.empty() || d.driverDetached) {
          umockdev_ioctl_client_complete(c, -1, ENODATA);
          return TRUE;
        }
        UMockdevIoctlData* v = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
        auto* g = reinterpret_cast<usbdevfs_getdriver*>(v->data);
        std::snprintf(g->driver, sizeof g->driver, "%s", d.info.kernelDriver.c_str());
        g_object_unref(v);
        umockdev_ioctl_client_complete(c, 0, 0);
        return TRUE;
      }
      case USBDEVFS_SUBMITURB: {
        Urb u{umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr), nullptr};
        u.buf = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer), U(u)->buffer_length, nullptr);
        u.client = static_cast<UMockdevIoctlClient*>(g_object_ref(c));
        if (U(u)->type == USBDEVFS_URB_TYPE_CONTROL) {
          const std::size_t seen = d.controls.size();
          Control(d, U(u));
          if (d.controls.size() > seen) (*d.trace)("control", c, d.controls.back());
          d.done.push_back(u);
        } else if (!(U(u)->endpoint & 0x80)) {
          if (U(u)->endpoint != d.info.epOut) {
            U(u)->status = -EPIPE;
          } else {
            auto* p = static_cast<const std::uint8_t*>(U(u)->buffer);
            if (d.sim) {
              std::uint32_t written = 0;
              d.sim->Write(d.simHandle, std::span<const std::uint8_t>(p, U(u)->buffer_length), written);
            }
            U(u)->actual_length = U(u)->buffer_length;
            U(u)->status = 0;
            (*d.trace)("out", c, std::to_string(U(u)->buffer_length));
          }
          d.done.push_back(u);
        } else if (U(u)->endpoint != d.info.epIn || d.stalled) {
          U(u)->status = -EPIPE;
          U(u)->actual_length = 0;
          d.done.push_back(u);
        } else {
          d.waitingIn.push_back(u);
        }
        Pump(d);
        umockdev_ioctl_client_complete(c, 0, 0);
        return TRUE;
      }
      case USBDEVFS_DISCARDURB: {  // the argument is the URB's address itself
        const gulong addr = *reinterpret_cast<gulong*>(arg->data);
        if (d.holdCancelled) {  // taken, but the read stays where it is
          umockdev_ioctl_client_complete(c, 0, 0);
          return TRUE;
        }
        for (auto it = d.waitingIn.begin(); it != d.waitingIn.end(); ++it) {
          if (it->urb->client_addr != addr || it->client != c) continue;
          U(*it)->status = -ENOENT;
          U(*it)->actual_length = 0;
          d.done.push_back(*it);
          d.waitingIn.erase(it);
          umockdev_ioctl_client_complete(c, 0, 0);
          return TRUE;
        }
        umockdev_ioctl_client_complete(c, -1, EINVAL);
        return TRUE;
      }
      case USBDEVFS_REAPURB: case USBDEVFS_REAPURBNDELAY: {
        if (!d.unplugged) Pump(d);
        Urb u{};
        if (!TakeDone(d, c, u)) {
          umockdev_ioctl_client_complete(c, -1, d.unplugged ? ENODEV : EAGAIN);
          return TRUE;
        }
        UMockdevIoctlData* v = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        umockdev_ioctl_data_set_ptr(v, 0, u.urb);
        umockdev_ioctl_client_complete(c, 0, 0);
        g_object_unref(v);
        Release(u);
        return TRUE;
      }
      default: {
        char name[24];
        std::snprintf(name, sizeof name, "0x%lx", rq);
        (*d.trace)("unanswered", c, name);
        umockdev_ioctl_client_complete(c, -1, ENOTTY);
        return TRUE;
      }
    }
  }

  SystemClock clock_;
  UMockdevTestbed* testbed_;
  std::list<std::unique_ptr<Device>> devices_;
  std::shared_ptr<Tracer> trace_ = std::make_shared<Tracer>();
};

}  // namespace stelvane::testing
