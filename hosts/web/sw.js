// SPDX-License-Identifier: MIT
// The page's service worker: it keeps this build's files in a cache named by their version, so the page
// opens without the network after the first visit. A new build's worker waits until the page lets it
// take over (the page says a newer version is ready); then the old cache is dropped.
"use strict";
const Version = "@QEL_WEB_VERSION@";
const CacheName = "qel-" + Version;
const Files = ["./", @QEL_WEB_FILES@];

self.addEventListener("install", (e) => {
  e.waitUntil(caches.open(CacheName).then((cache) => cache.addAll(Files.map((f) => new Request(f, { cache: "reload" })))));
});
self.addEventListener("activate", (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith("qel-") && k !== CacheName).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});
self.addEventListener("message", (e) => {
  if (e.data === "take-over") self.skipWaiting();
  else if (e.data === "version" && e.source) e.source.postMessage({ version: Version });
});
// This build's files from the cache (whatever the query: ?game=, ?rkp=), anything else from the network.
self.addEventListener("fetch", (e) => {
  const request = e.request;
  if (request.method !== "GET" || new URL(request.url).origin !== location.origin) return;
  e.respondWith(caches.open(CacheName)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(request)));
});
