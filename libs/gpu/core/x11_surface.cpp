/*
 * Shows frames in an X11 window through a Vulkan swapchain. configure checks the request, drops
 * the old swapchain and builds a new one; get_current_texture then acquires an image and present
 * queues it for the window. Both put semaphores on the device's waits and signals lists for the
 * next submission, so work that draws a frame has to be submitted between the two calls. Acquire
 * semaphores rotate through slots, each guarded by a submission serial, while the semaphores a
 * present waits on belong to the images.
 */
#include <X11/Xlib.h>
#define VK_USE_PLATFORM_XLIB_KHR
#include <vulkan/vulkan.h>

#include <algorithm>

#include "gpu/core/surface.h"
#include "gpu/internal/state.h"

namespace pelm::gpu {
namespace {

// A swapchain on an X11 window. Each acquire's semaphore is waited on by the next submission;
// presenting submits the layout change to the presentation layout, signalling the image's own
// semaphore, which the present waits on.
class X11Surface final : public Surface {
 public:
  X11Surface(std::shared_ptr<detail::InstanceState> instance, VkSurfaceKHR surface)
      : instance_(std::move(instance)), surface_(surface) {}

  // The swapchain was made from the surface, so it has to go first; instance_ keeps the Vulkan
  // instance alive for both steps.
  ~X11Surface() override {
    drop_swapchain();
    vkDestroySurfaceKHR(instance_->instance, surface_, nullptr);
  }

  SurfaceCapabilities capabilities() const override {
    return {{TextureFormat::bgra8unorm},
            {PresentMode::fifo},
            {AlphaMode::opaque},
            TextureUsage::render_attachment | TextureUsage::copy_src | TextureUsage::copy_dst};
  }

  void configure(Device& device, const SurfaceConfiguration& config) override {
    auto& d = *device.state;
    auto fail = [&](const std::string& why) { d.raise(ErrorType::validation, "surface: " + why); };
    if (config.format != TextureFormat::bgra8unorm) return fail("the format must be bgra8unorm");
    if (config.present_mode != PresentMode::fifo)
      return fail("only first-in-first-out presentation is offered");
    if (!(config.usage & TextureUsage::render_attachment) ||
        (config.usage & ~capabilities().usages))
      return fail("unsupported usage");
    if (config.max_latency == 0) return fail("latency must be at least 1");
    if (!d.swapchain) return fail("the device cannot present");
    if (d.lost) return;
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(d.adapter->physical, d.adapter->queue_family, surface_,
                                         &supported);
    if (!supported) return fail("the device cannot present to this window");
    // The old swapchain has to go while device_ still names the device that made it. The checks
    // come before this, so a refused request leaves the running swapchain alone.
    drop_swapchain();
    device_ = device.state;
    config_ = config;
    build();
  }

  void unconfigure() override { drop_swapchain(); }

  SurfaceTexture get_current_texture() override {
    if (!device_) return {{}, SurfaceStatus::error};
    if (device_->lost) return {{}, SurfaceStatus::lost};
    if (!swapchain_) {
      // Still zero-sized: retry building once the window has a size.
      build();
      if (!swapchain_) return {{}, SurfaceStatus::occluded};
    }
    // An image is already held, so repeated calls before present return it without a second
    // acquire.
    if (current_ != UINT32_MAX) return {images_[current_], SurfaceStatus::optimal};
    Slot& slot = slots_[next_slot_];
    // The slot advances before the acquire is tried. After a timeout its semaphore is still
    // unsignalled and its serial unchanged, so it can be used when its turn comes round again.
    next_slot_ = (next_slot_ + 1) % slots_.size();
    // An acquire may not be given a semaphore that still has a wait pending, so the submission
    // recorded for this slot must be complete first.
    if (!wait_for(slot.serial)) return {{}, SurfaceStatus::lost};
    uint32_t index = 0;
    // The zero timeout makes this a poll: with no image ready it returns at once, reported as a
    // timeout, instead of blocking the caller.
    VkResult r = vkAcquireNextImageKHR(device_->device, swapchain_, 0, slot.acquired,
                                       VK_NULL_HANDLE, &index);
    switch (r) {
      case VK_SUCCESS:
      // A suboptimal acquire still delivers an image and signals the semaphore, so it has to go on
      // like a success.
      case VK_SUBOPTIMAL_KHR:
        break;
      case VK_TIMEOUT:
      case VK_NOT_READY:
        return {{}, SurfaceStatus::timeout};
      case VK_ERROR_OUT_OF_DATE_KHR:
        return {{}, SurfaceStatus::outdated};
      case VK_ERROR_SURFACE_LOST_KHR:
        return {{}, SurfaceStatus::lost};
      default:
        device_->check(r, "acquiring a window frame");
        return {{}, device_->lost ? SurfaceStatus::lost : SurfaceStatus::error};
    }
    current_ = index;
    current_slot_ = &slot;
    // Whichever submission comes next waits for the image: the caller's drawing or, if there was
    // none, the one made in present.
    device_->waits.push_back(slot.acquired);
    // Whatever was shown before is gone; the image starts without contents.
    images_[index].state->track = detail::Track{};
    return {images_[index],
            r == VK_SUBOPTIMAL_KHR ? SurfaceStatus::suboptimal : SurfaceStatus::optimal};
  }

  void present() override {
    if (!device_ || current_ == UINT32_MAX || device_->lost) return;
    uint32_t index = current_;
    current_ = UINT32_MAX;
    detail::CommandList list;
    list.commands.push_back(detail::cmd::PresentBarrier{images_[index].state.get()});
    list.keep(images_[index].state);
    // The semaphore goes on the list before submit_lists runs, so that the submission with the
    // layout change is the one to signal it.
    device_->signals.push_back(presented_[index]);
    detail::CommandList* lists[] = {&list};
    if (!device_->submit_lists(lists)) {
      // No present will follow, so the semaphore comes off the list; left there, a later
      // submission could signal it with nothing to wait on it.
      device_->signals.clear();
      return;
    }
    // The acquire semaphore was waited on by this submission or an earlier one, so the slot is
    // free once the timeline reaches this serial.
    current_slot_->serial = device_->submitted;
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &presented_[index];
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &index;
    VkResult r = vkQueuePresentKHR(device_->queue, &info);
    // Device loss is the one result raised here. An out-of-date or suboptimal swapchain is not
    // treated as an error, and get_current_texture has a status for each.
    if (r == VK_ERROR_DEVICE_LOST) device_->check(r, "presenting");
    device_->collect();
  }

 private:
  struct Slot {
    VkSemaphore acquired = VK_NULL_HANDLE;
    uint64_t serial = 0;  // the submission that consumed the semaphore
  };

  bool wait_for(uint64_t serial) {
    // A new slot has serial 0, which no completed count is below, so its first use returns here
    // without waiting.
    if (serial <= device_->completed) return true;
    VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wi.semaphoreCount = 1;
    wi.pSemaphores = &device_->timeline;
    wi.pValues = &serial;
    return device_->check(vkWaitSemaphores(device_->device, &wi, UINT64_MAX),
                          "waiting for a frame");
  }

  // Leaves swapchain_ null when the window or the configuration has a zero side, or when a checked
  // call fails; the next get_current_texture then tries again.
  void build() {
    auto& d = *device_;
    VkSurfaceCapabilitiesKHR caps;
    if (!d.check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d.adapter->physical, surface_, &caps),
                 "reading the window's capabilities"))
      return;
    VkExtent2D extent = caps.currentExtent;
    // Vulkan uses this value when the swapchain decides the window's size, and the configured size
    // then applies within the surface's limits. In other cases the window's own size wins over the
    // configured one.
    if (extent.width == UINT32_MAX) {
      extent.width =
          std::clamp(config_.width, caps.minImageExtent.width, caps.maxImageExtent.width);
      extent.height =
          std::clamp(config_.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    if (extent.width == 0 || extent.height == 0 || config_.width == 0 || config_.height == 0)
      return;
    // One image more than the latency, unless the surface needs more: latency 2 with a minimum of
    // 2 gives 3. A maxImageCount of 0 means there is no upper limit, so the cap below is skipped.
    uint32_t count = std::max(caps.minImageCount, config_.max_latency + 1);
    if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(caps.supportedCompositeAlpha & alpha)) {
      // A value and its negation share just the lowest set bit, so this picks one supported mode:
      // bits 1100 give 0100.
      alpha = static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                       -caps.supportedCompositeAlpha);
    }
    VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (config_.usage & TextureUsage::copy_src) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (config_.usage & TextureUsage::copy_dst) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    usage &= caps.supportedUsageFlags | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface_;
    info.minImageCount = count;
    info.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = usage;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    if (!d.check(vkCreateSwapchainKHR(d.device, &info, nullptr, &swapchain_),
                 "configuring the window")) {
      swapchain_ = VK_NULL_HANDLE;
      return;
    }
    uint32_t n = 0;
    vkGetSwapchainImagesKHR(d.device, swapchain_, &n, nullptr);
    std::vector<VkImage> images(n);
    vkGetSwapchainImagesKHR(d.device, swapchain_, &n, images.data());
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (VkImage image : images) {
      auto t = std::make_shared<detail::TextureState>();
      t->device = device_;
      t->label = "window frame";
      t->image = image;
      t->external = true;
      // The size recorded is the extent really used, which can differ from the configured one.
      t->desc = {.label = "window frame",
                 .width = extent.width,
                 .height = extent.height,
                 .format = TextureFormat::bgra8unorm,
                 .usage = config_.usage};
      images_.push_back(Texture{t});
      presented_.push_back(VK_NULL_HANDLE);
      vkCreateSemaphore(d.device, &si, nullptr, &presented_.back());
    }
    // One slot more than there are images: 3 images give 4 slots, used in the order 0, 1, 2, 3, 0.
    slots_.resize(n + 1);
    for (Slot& s : slots_) vkCreateSemaphore(d.device, &si, nullptr, &s.acquired);
  }

  void drop_swapchain() {
    if (!device_) return;
    auto& d = *device_;
    // Semaphores and images may not be destroyed while the GPU uses them, so its work is waited
    // for first. collect then runs the releases held back by that work while the images still
    // exist.
    vkDeviceWaitIdle(d.device);
    d.collect();
    for (VkSemaphore s : presented_) vkDestroySemaphore(d.device, s, nullptr);
    for (Slot& s : slots_) vkDestroySemaphore(d.device, s.acquired, nullptr);
    // Callers may still hold these textures; the null handle keeps them from naming an image that
    // goes with the swapchain.
    for (Texture& t : images_) t.state->image = VK_NULL_HANDLE;
    presented_.clear();
    slots_.clear();
    images_.clear();
    if (swapchain_) vkDestroySwapchainKHR(d.device, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    current_ = UINT32_MAX;
    next_slot_ = 0;
  }

  std::shared_ptr<detail::InstanceState> instance_;
  VkSurfaceKHR surface_;
  std::shared_ptr<detail::DeviceState> device_;
  SurfaceConfiguration config_;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  std::vector<Texture> images_;
  // One per image and not per slot: an image is acquired again after its previous present, so its
  // semaphore can be signalled anew by then.
  std::vector<VkSemaphore> presented_;
  std::vector<Slot> slots_;
  size_t next_slot_ = 0;
  uint32_t current_ = UINT32_MAX;
  // Points into slots_, so slots_ must not be resized between an acquire and its present.
  Slot* current_slot_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<Surface>, std::string> create_x11_surface(const Instance& instance,
                                                                        void* display,
                                                                        unsigned long window) {
  // The create call below belongs to the X11 surface extension, so it may not be reached without
  // it.
  if (!instance.state->xlib) return std::unexpected("the Vulkan driver offers no X11 surfaces");
  if (!display || !window) return std::unexpected("no X11 display or window");
  VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
  info.dpy = static_cast<Display*>(display);
  info.window = window;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkResult r = vkCreateXlibSurfaceKHR(instance.state->instance, &info, nullptr, &surface);
  if (r != VK_SUCCESS)
    return std::unexpected("the driver refused the X11 window (error " + std::to_string(r) + ")");
  // The new object takes over the surface and destroys it in its destructor.
  return std::make_unique<X11Surface>(instance.state, surface);
}

}  // namespace pelm::gpu
