// Stand-in for the platform's wix-auth: elevate() marks the calls made
// through the function it gives, so that restricted functions can refuse the
// others as the platform does.
let depth = 0;

export function elevate(fn) {
  return function elevated(...args) {
    depth += 1;
    try {
      return fn.apply(this, args);
    } finally {
      depth -= 1;
    }
  };
}

// Whether the caller runs inside an elevated call (checked on entry, before
// its first await).
export function runsElevated() {
  return depth > 0;
}
