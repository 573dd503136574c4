// Values that belong to the deployment, fixed when the page is built. The
// deployment edits ui/page-settings.json; the placeholders there name no real
// account or channel.

import settings from "../page-settings.json";

export interface PageSettings {
    analyticsCounter: number;
    analyticsHost: string;
    siteHost: string;
    cdnHost: string;
    vkCommunityUrl: string;
    maxChannelUrl: string;
    telegramChannelUrl: string;
    pageVersion: string;
}

export const pageSettings: PageSettings = settings;
