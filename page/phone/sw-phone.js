// The phone page's service worker. The build puts PAGE_FILES, the page's own files, in front
// of this text; a new build is a new worker with a new cache. The page's HTML is asked of the
// network first, so an update is seen at once, and taken from the cache when there is none;
// the other files carry content hashes and are served from the cache.
/* global PAGE_FILES */
const CACHE = `pelmora-phone-${hash(PAGE_FILES.join("|"))}`;
const PAGE = new URL('./phone.html', self.location).href;
const KEPT = new Set(PAGE_FILES.map((file) => new URL(file, self.location).href));

function hash(text) {
  let value = 2166136261;
  for (let i = 0; i < text.length; i += 1) value = Math.imul(value ^ text.charCodeAt(i), 16777619) >>> 0;
  return value.toString(16);
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll([...KEPT]))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith('pelmora-phone-') && name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  const address = url.href;
  if (!KEPT.has(address)) return;
  if (address === PAGE) {
    event.respondWith(fetch(request).catch(() => caches.match(PAGE, { ignoreSearch: true }).then((kept) => kept ?? Response.error())));
    return;
  }
  event.respondWith(caches.match(address).then((kept) => kept ?? fetch(request)));
});
