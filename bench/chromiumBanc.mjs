// What the browser benches add to Chromium's arguments: none of Chromium's
// own interface work (extensions and component apps with their background
// pages, translation, media routing, hints, the spare renderer kept ready),
// so that the figures hold the page's work and not the browser's. Chromium
// reads only the last "--disable-features": the list also holds the features
// the driver turns off by its own switch (paint holding, HTTPS upgrades and
// the rest), which this one would otherwise turn back on.
const DU_PILOTE = [
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'PaintHolding',
  'SuppressFullscreenFromUnfocusedView',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
];

export const ARGUMENTS_SANS_INTERFACE = [
  '--disable-extensions',
  '--disable-component-extensions-with-background-pages',
  '--disable-default-apps',
  '--no-default-browser-check',
  `--disable-features=${[...DU_PILOTE, 'Translate', 'MediaRouter', 'OptimizationHints', 'SpareRendererForSitePerProcess', 'DialMediaRouteProvider'].join(',')}`,
];
